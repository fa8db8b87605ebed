#pragma once

// The SMTP account of the settings row, as every mail of the program uses it.

#include "olm_mail.h"
#include "settings_row.h"

namespace olm {

// Host, sender address, login, port, password (as stored) and the three flags ("S" only)
// from the row. The caller resets the sender first (LimpaDados) and adds the rest.
void applyMailAccount(TOlmMail& mail, const SettingsRow& row);

} // namespace olm
