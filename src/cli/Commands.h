// The two commands of verdane-cli.
#pragma once

#include <string>

struct FlashOptions {
    std::string file;
    std::string route = "auto";  // auto, samba or usb
    std::string port;            // a serial port to open directly instead of scanning
    std::string appletDir;       // the only folder tcl_lib/... is looked up in; empty: the usual places
    double waitSeconds = 0;      // how long to wait for a printer; 0: look once
    bool quiet = false;
};

int RunList();
int RunFlash(const FlashOptions& options);
