/*
 * Runs tshark over a capture file and splits its text output into one row per line and one cell
 * per requested field.
 */
#include "tests/support/CaptureFields.h"

#include <sstream>

#include "tests/support/ChildProcess.h"

std::vector<std::vector<std::string>> CaptureFields(const std::string& pcap,
                                                    const std::vector<std::string>& fields,
                                                    int* status) {
    // The semicolon separates fields because tshark joins several values of one field with commas,
    // which then stay in one cell.
    std::vector<std::string> argv = {"tshark",
                                     "-r",
                                     pcap,
                                     "--enable-heuristic",
                                     "acn",
                                     "-o",
                                     "acn.heuristic_acn:TRUE",
                                     "-o",
                                     "acn.dmx_enable:TRUE",
                                     "-T",
                                     "fields",
                                     "-E",
                                     "separator=;"};
    for (const std::string& field : fields) argv.insert(argv.end(), {"-e", field});
    std::istringstream lines(RunCommand(argv, {}, status));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream split(line);
        for (std::string cell; std::getline(split, cell, ';');) cells.push_back(cell);
        // getline yields no cell after a final separator: "a;;" splits into two cells, not three.
        // Resizing restores the missing ones, so callers can index each requested field, even in a
        // row from an empty line.
        cells.resize(fields.size());
        rows.push_back(cells);
    }
    return rows;
}
