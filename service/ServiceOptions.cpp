/*
 * Turns the command line into a dxServiceOptions in one pass from left to right, and holds the
 * text of --help. An argument is matched whole when it is a flag, or through Names when it carries
 * a value; TakeValue then fetches that value and may move the loop's index on. The sACN group
 * shares one branch, which tries each value on throwaway settings and keeps it as text. The first
 * fault ends the pass through Bad, so a caller has to look at the action before it uses the other
 * fields.
 */
#include "service/ServiceOptions.h"

#include <cctype>

#include "dmx/PortAddress.h"
#include "service/BridgeConfig.h"
#include "settings/UniverseTextUtf8.h"

namespace {

// Starts from fresh options, so nothing read before the fault reaches the caller: after "--verbose
// --bogus" the result has verbose false, the action BadArguments and the error text.
dxServiceOptions Bad(const std::string& error) {
    dxServiceOptions options;
    options.action = dxServiceOptions::Action::BadArguments;
    options.error = error;
    return options;
}

// "--name value" and "--name=value" both give the value; false when there is none.
bool TakeValue(const std::vector<std::string>& args, size_t* i, const std::string& name,
               std::string* value) {
    // This refers to the option itself and stays on it when the index moves on below, since the
    // vector is not changed.
    const std::string& arg = args[*i];
    if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        *value = arg.substr(name.size() + 1);
        // The text after '=' may be empty: "--address=" succeeds with an empty value. Callers that
        // cannot use an empty one test for it themselves.
        return true;
    }
    // The bound is tested before the index moves, so on failure the index still stands on the
    // option. The next argument is taken as it is, even when it begins with '-'.
    if (*i + 1 >= args.size()) return false;
    *value = args[++*i];
    // The index now stands on the value, and the caller's loop steps past it. Without that, the
    // value would be read as an argument of its own.
    return true;
}

// The name has to end where the argument ends or at a '='. So "--status-socket" does not match
// "--status", nor "--configs" "--config", and the order of the branches that use this does not
// matter for names that begin alike.
bool Names(const std::string& arg, const std::string& name) {
    return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

// The options that ParseServiceOptions hands to ApplySacnSetting under their name without the
// dashes. Some, such as --http and --role, are not about sACN but are treated the same way. A new
// option of this kind has to be listed here, or it ends as an unknown argument.
bool IsSacnOption(const std::string& arg) {
    for (const char* name :
         {"--protocol", "--sacn-universe", "--priority", "--multicast-interface", "--ttl", "--http",
          "--role", "--backup-timeout", "--primary", "--sync-universe"}) {
        if (Names(arg, name)) return true;
    }
    return false;
}

}  // namespace

// When an option with a single field is repeated, the last one wins: "--address A --address B"
// leaves B. Flags can only be switched on. Whether a value was given is told by the has... fields,
// so that a default such as universe 0 is not mistaken for a choice.
dxServiceOptions ParseServiceOptions(const std::vector<std::string>& args) {
    dxServiceOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help and version end the pass at once, and what follows is not looked at: "--help
        // --bogus" shows the help, while "--bogus --help" is a bad argument because the fault
        // comes first.
        if (arg == "--help" || arg == "-h") {
            options.action = dxServiceOptions::Action::Help;
            return options;
        }
        if (arg == "--version") {
            options.action = dxServiceOptions::Action::Version;
            return options;
        }
        // Flags are compared whole, so "--verbose=1" is not one and falls through to the unknown
        // argument at the end.
        if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else if (arg == "--monitor") {
            options.monitor = true;
        } else if (Names(arg, "--address")) {
            if (!TakeValue(args, &i, "--address", &options.address)) {
                return Bad("--address needs a destination");
            }
            // An empty value gets the same message as a missing one, so hasAddress is set only
            // together with a text that is not empty.
            if (options.address.empty()) return Bad("--address needs a destination");
            options.hasAddress = true;
        } else if (arg == "--status") {
            options.status = true;
        } else if (arg == "--list-interfaces") {
            options.listInterfaces = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--check-config") {
            options.checkConfig = true;
            // The file is optional, so the next argument is taken only if it does not look like an
            // option: "--check-config my.conf" uses up both, "--check-config --verbose" leaves
            // --verbose to the next round. A file whose name begins with '-' has to be given with
            // --config.
            if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
                options.configPath = args[++i];
                options.hasConfig = true;
            }
        } else if (Names(arg, "--status-socket")) {
            // TakeValue has to run first: only when it has succeeded does the test for an empty
            // path look at the value just read.
            if (!TakeValue(args, &i, "--status-socket", &options.statusSocket) ||
                options.statusSocket.empty()) {
                return Bad("--status-socket needs a path");
            }
        } else if (IsSacnOption(arg)) {
            // The name between the dashes and any '=' is also the config file's key. In
            // "--priority=120" the '=' is at 10, so 8 characters from position 2 give "priority";
            // without a '=' the rest of the argument is taken.
            const std::string name = arg.substr(
                2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
            std::string value;
            if (!TakeValue(args, &i, "--" + name, &value))
                return Bad("--" + name + " needs a value");
            // Only the verdict on the value is wanted, so that a bad one is refused here with a
            // message for the command line. The settings are new for each option: a value is
            // judged against the defaults, not together with the other options given.
            dxBridgeSettings scratch;
            bool known = false;
            std::string error;
            if (!ApplySacnSetting(name, value, &scratch, &known, &error)) return Bad(error);
            // Kept as text in the order given, repeats included.
            options.sacn.emplace_back(name, value);
        } else if (Names(arg, "--config")) {
            // The same two fields are set by --check-config with a file, so of the two paths the
            // later one counts.
            if (!TakeValue(args, &i, "--config", &options.configPath) ||
                options.configPath.empty()) {
                return Bad("--config needs a file");
            }
            options.hasConfig = true;
        } else if (Names(arg, "--universe")) {
            std::string text;
            if (!TakeValue(args, &i, "--universe", &text)) return Bad("--universe needs a value");
            // Net and universe are written straight into the options, which is harmless on failure
            // because Bad returns an object of its own. The message quotes the text as it was
            // typed.
            if (!ParsePortAddressText(text, &options.net, &options.universe, true)) {
                return Bad(
                    "--universe takes Net:Sub-Net:Universe (0-127:0-15:0-15) or two "
                    "hexadecimal digits, not '" +
                    text + "'");
            }
            options.hasUniverse = true;
        } else {
            // Stray words end here as well, since the only argument read without an option name of
            // its own is the file after --check-config.
            return Bad("unknown argument '" + arg + "'");
        }
    }
    // Tested after the loop so that the two may come in either order.
    if (options.json && !options.listInterfaces) return Bad("--json goes with --list-interfaces");
    return options;
}

// The program's name is put in three times, once for each form of the command. The ranges,
// defaults and option names are plain text here, not taken from the parser, so a change to an
// option has to be made in both places.
std::string ServiceUsage(const std::string& program) {
    return "Usage: " + program +
           " [--config FILE] [--address A] [--universe N:S:U] [--verbose]\n"
           "       [--protocol artnet|sacn|both] [--sacn-universe N] [--priority N]\n"
           "       [--multicast-interface ADDRESS] [--ttl N] [--http ADDRESS:PORT|off]\n"
           "       [--role primary|backup] [--backup-timeout SECONDS] [--primary ADDRESS]\n"
           "       [--sync-universe N]\n"
           "       [--monitor | --status] [--status-socket PATH]\n"
           "       " +
           program +
           " --list-interfaces [--json] [--config FILE]\n"
           "       " +
           program +
           " --check-config [FILE]\n"
           "\n"
           "Reads DMX from the USB DMX interface every 25 ms and sends it as Art-Net\n"
           "(ArtDmx, UDP port 6454): four packets on every change, one about every\n"
           "second otherwise. Runs without a display; the interface is found and\n"
           "re-found by itself. Ends on Ctrl+C or SIGTERM with status 0.\n"
           "\n"
           "Options:\n"
           "  --address A    send to A (an IPv4 address, a broadcast address or a\n"
           "                 host name) for this run; \"nodes\" sends to the Art-Net\n"
           "                 nodes that want the universe, found by polling, and\n"
           "                 answers polls on UDP port 6454 (at most one reply a\n"
           "                 second to a poller, 50 in all). Nodes are taken only\n"
           "                 from addresses on this machine's networks, at most\n"
           "                 64 per universe; while another program holds the\n"
           "                 port, binding it is tried again every 5 s\n"
           "  --universe N:S:U\n"
           "                 send on this Port-Address for this run: Net (0-127),\n"
           "                 Sub-Net and Universe (0-15), as the config file's\n"
           "                 universe= (0:0:5); the dialog's two hexadecimal digits\n"
           "                 (05: Sub-Net 0, Universe 5) are read too\n"
           "  --verbose      add a line every second: packets sent, frames changed\n"
           "  --protocol P   artnet (the default), sacn (E1.31: to the universe's\n"
           "                 multicast group, 239.255.hi.lo port 5568, or unicast to\n"
           "                 an --address of one host) or both (sACN to the group)\n"
           "  --sacn-universe N\n"
           "                 the sACN universe, 1-63999 (default: the Port-Address + 1)\n"
           "  --priority N   the sACN priority, 0-200 (default 100)\n"
           "  --multicast-interface ADDRESS\n"
           "                 send sACN multicast out of the interface with this\n"
           "                 address of this machine's\n"
           "  --ttl N        the multicast time to live, 1-255 (default 1)\n"
           "  --http ADDRESS:PORT\n"
           "                 where the web page of the running bridge is served\n"
           "                 (read only; default 127.0.0.1:8454, this machine only),\n"
           "                 or off\n"
           "  --role backup  be the backup of another bridge sending the same\n"
           "                 universe: stand by while its data is heard on the\n"
           "                 network (Art-Net to the Port-Address, sACN at this\n"
           "                 priority or above), send once it has been silent for\n"
           "                 --backup-timeout (default 2.5 s), stand by again once\n"
           "                 it has been heard for 1 s (default: --role primary)\n"
           "  --backup-timeout SECONDS\n"
           "                 1.5-60, to a tenth of a second: a primary whose levels\n"
           "                 stand still is heard only once a second\n"
           "  --primary ADDRESS\n"
           "                 a backup's primary is this host alone: no other source\n"
           "                 keeps the backup quiet, whatever its priority (default\n"
           "                 any: a source at the backup's priority or above on\n"
           "                 every slot the backup claims)\n"
           "  --sync-universe N\n"
           "                 E1.31 synchronization: every sACN data packet names\n"
           "                 universe N (1-63999), and after each tick's data of\n"
           "                 all interfaces one sync packet goes to N's group, so\n"
           "                 that receivers show every universe at once (the\n"
           "                 config file's sync-universe=; sync-force=off lets\n"
           "                 receivers hold the last look when the syncs stop,\n"
           "                 artsync=on does the same for Art-Net)\n"
           "  --config FILE  read the settings from FILE (address=, universe=\n"
           "                 Net:Sub-Net:Universe, verbose=, and the sACN options by\n"
           "                 name: protocol=, sacn-universe=, priority=,\n"
           "                 multicast-interface=, ttl=; the dialog's SendAddress= and\n"
           "                 SendUniverse= too), not from the dialog's settings. One\n"
           "                 [interface NAME] section per interface, each with its\n"
           "                 match= (serial:NUMBER, port:PATH or any), runs several\n"
           "                 interfaces in one bridge\n"
           "  --monitor      show the 512 levels live in the terminal: of the\n"
           "                 running bridge when one runs, else of a bridge of its\n"
           "                 own (arrows, PgUp/PgDn, m changes the form, n counts\n"
           "                 from 0, q quits)\n"
           "  --status       print the running bridge's state as one JSON object\n"
           "  --check-config [FILE]\n"
           "                 read FILE (or --config's) as the service would, say what\n"
           "                 it would do with it, and end: 0 when it is good, 2 when\n"
           "                 it is not. A service refuses a config file with an unknown\n"
           "                 key or a value that does not parse, at start and at a\n"
           "                 reload, which then keeps the running settings\n"
           "  --list-interfaces\n"
           "                 list the interfaces present: serial number, port path,\n"
           "                 firmware version, the [interface] section of the config\n"
           "                 that claims each, and the match= line that finds it;\n"
           "                 with --json as JSON\n"
           "  --status-socket PATH\n"
           "                 where a running bridge publishes its state (default:\n"
           "                 $RUNTIME_DIRECTORY, $XDG_RUNTIME_DIR/veldrin-bridge or\n"
           "                 /run/veldrin-bridge, file status)\n"
           "  --help         show this text\n"
           "  --version      show the version\n"
           "\n"
           "Settings: the destination and the universe are read from the settings\n"
           "that the dialog (veldrin-interface) saves: SendAddress and SendUniverse\n"
           "in $XDG_CONFIG_HOME/VeldrinInterface.conf (~/.config by default), with\n"
           "/etc/VeldrinInterface.conf as a fallback. --address and --universe\n"
           "override them for this run only. This program never saves anything:\n"
           "the stored settings change only when the dialog is closed.\n"
           "\n"
           "Exit status: 0 after Ctrl+C or SIGTERM, 1 when no running bridge answers\n"
           "--status, 2 for bad arguments, a config file that cannot be used as\n"
           "written, outputs that cannot be had, or --monitor without a terminal.\n";
}
