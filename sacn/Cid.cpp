/*
 * Gives a source an identity that survives restarts. The CID is kept as one line of text; loading
 * parses that line, and when this fails a new random CID is made and the file replaced through a
 * temporary one. The replacing has a Windows and a POSIX form, which both report success only once
 * the data has been flushed.
 */
#include "sacn/Cid.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

dxCid NewCid() {
    std::random_device random;
    dxCid cid;
    for (uint8_t& b : cid) b = static_cast<uint8_t>(random());
    // The fixed bits overwrite random ones: 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes
    // 0xBF.
    cid[6] = static_cast<uint8_t>((cid[6] & 0x0F) | 0x40);  // version 4: random
    cid[8] = static_cast<uint8_t>((cid[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    return cid;
}

std::string CidText(const dxCid& cid) {
    std::string text;
    for (size_t i = 0; i < cid.size(); ++i) {
        // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02x", cid[i]);
        text += hex;
    }
    return text;
}

bool ParseCidText(const std::string& text, dxCid* cid) {
    // 32 digits and 4 dashes; the exact length keeps every index below inside the text.
    if (text.size() != 36) return false;
    size_t at = 0;
    for (size_t i = 0; i < cid->size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[at++] != '-') return false;
        }
        unsigned value = 0;
        if (std::sscanf(text.c_str() + at, "%2x", &value) != 1) return false;
        // sscanf alone would skip a space or take a sign, as in "+5", so both characters must be
        // hex digits. A failure here leaves the earlier bytes of `cid` already overwritten.
        if (!std::isxdigit(static_cast<unsigned char>(text[at])) ||
            !std::isxdigit(static_cast<unsigned char>(text[at + 1]))) {
            return false;
        }
        (*cid)[i] = static_cast<uint8_t>(value);
        at += 2;
    }
    return true;
}

namespace {

#ifndef _WIN32
std::string Folder(const std::string& path) {
    // "cid" gives ".", "/cid" gives "/" and "/a/cid" gives "/a".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
#endif

// The text goes to a new file beside the old one, reaches the disk, and
// only then takes its place: a crash leaves the old CID or the new one,
// never an empty file (receivers would see a new source).
bool ReplaceFile(const std::string& path, const std::string& text) {
#ifdef _WIN32
    const std::string temporary = path + ".new";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                   std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
    // fclose comes first in the condition so that the file is closed even after a failed write.
    written = std::fclose(file) == 0 && written;
    if (!written || !MoveFileExA(temporary.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
#else
    const std::string folder = Folder(path);
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp makes the file readable by its owner alone; fchmod opens it to other readers before
    // it takes its final name.
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // The rename is a change to the folder, so the folder is synced too. A failure from here on
    // returns false although the new file is already in place.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool synced = fsync(dir) == 0;
    return close(dir) == 0 && synced;
#endif
}

}  // namespace

bool LoadOrCreateCid(const std::string& path, dxCid* cid) {
    std::ifstream in(path);
    std::string text;
    // A missing file and a malformed first line end the same way: with a new CID.
    if (in && std::getline(in, text) && ParseCidText(text, cid)) return true;
    // Closed before the replacement, since Windows can refuse to replace a file that is still
    // open.
    in.close();
    *cid = NewCid();
    return ReplaceFile(path, CidText(*cid) + "\n");
}
