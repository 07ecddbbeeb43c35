#include "sacn/Cid.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

dxCid NewCid() {
    std::random_device random;
    dxCid cid;
    for (uint8_t& b : cid) b = static_cast<uint8_t>(random());
    cid[6] = static_cast<uint8_t>((cid[6] & 0x0F) | 0x40);  // version 4: random
    cid[8] = static_cast<uint8_t>((cid[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    return cid;
}

std::string CidText(const dxCid& cid) {
    std::string text;
    for (size_t i = 0; i < cid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02x", cid[i]);
        text += hex;
    }
    return text;
}

bool ParseCidText(const std::string& text, dxCid* cid) {
    if (text.size() != 36) return false;
    size_t at = 0;
    for (size_t i = 0; i < cid->size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[at++] != '-') return false;
        }
        unsigned value = 0;
        if (std::sscanf(text.c_str() + at, "%2x", &value) != 1) return false;
        if (!std::isxdigit(static_cast<unsigned char>(text[at])) ||
            !std::isxdigit(static_cast<unsigned char>(text[at + 1]))) {
            return false;
        }
        (*cid)[i] = static_cast<uint8_t>(value);
        at += 2;
    }
    return true;
}

bool LoadOrCreateCid(const std::string& path, dxCid* cid) {
    std::ifstream in(path);
    std::string text;
    if (in && std::getline(in, text) && ParseCidText(text, cid)) return true;
    *cid = NewCid();
    std::ofstream out(path, std::ios::trunc);
    out << CidText(*cid) << "\n";
    out.flush();
    return static_cast<bool>(out);
}
