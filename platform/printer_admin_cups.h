#pragma once

// A CUPS server's printers as an administrator sees them: a printer's attributes
// (Get-Printer-Attributes) and the pages of the server's web interface. CUPS has no
// properties dialog of its own; the web interface is often switched off, so the caller
// shows the attributes itself and offers the page beside them.
//
// Each call opens its own connection, bounded by the time-out, and closes it again: an
// administrator asks seldom. Any thread; one call at a time per instance.

#include "cups_mapping.h"
#include "spooler.h"

#include <chrono>
#include <string>

namespace olm {

class CupsPrinterAdministration : public PrinterAdministration {
public:
    // server as CupsSpooler::Options has it; empty for libcups' default.
    explicit CupsPrinterAdministration(
        std::string server = {}, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

    SpoolResult<PrinterDetails> printerDetails(const std::string& name) override;
    std::string printersPage() const override;

private:
    cupsmap::ServerAddress address() const;

    std::string m_server;
    std::chrono::milliseconds m_timeout;
};

} // namespace olm
