/*
 * Settles which directory a command works in: the one given with --dir, else the installation's
 * own, else an error that asks for --dir.
 */
#include "admin/commands/DirOption.h"

#include "admin/base/AdminError.h"
#include "common/ProgramDirectory.h"

namespace pagora {

// CLI11 writes into mDir during parsing, so this object must stay alive and in place until then.
void DirOption::Add(CLI::App* command, const std::string& help) {
    command->add_option("--dir", mDir, help);
}

std::string DirOption::Get() const {
    if (!mDir.empty()) return mDir;
    // Looked up only without --dir; an empty result means it could not be found.
    const std::string own = DataDirectory();
    if (own.empty()) {
        throw AdminError(
            "Das Datenverzeichnis der Installation ist nicht zu ermitteln; bitte --dir angeben.");
    }
    return own;
}

}  // namespace pagora
