#pragma once

#include <string>
#include <vector>

// Whether a request's Host header names this bridge, so that a page of
// another site that points a name of its own at the bridge's address (DNS
// rebinding) cannot read it: an address written out (IPv4, or IPv6 in
// brackets), "localhost", or one of `names` (http-host=), each with or
// without a port. Names are compared without regard to case.
bool HostNamesThisBridge(const std::string& host, const std::vector<std::string>& names);

// http-host=: names the page may be asked by, separated by commas
// ("bridge.local,foh-bridge"). False for a list that holds anything but
// host names.
bool ParseHostNames(const std::string& text, std::vector<std::string>* names);
