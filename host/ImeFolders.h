#pragma once
// The IME's folders. Each call looks the folder up again and creates it (with
// missing parents) when it does not exist; a folder that cannot be created is
// still returned. Paths are UTF-8, without a trailing '/'.
//
//   per-user data  "AppData" of the user conf file, else $XDG_DATA_HOME/Vantor/VantorPinyin
//   common data    "CommonAppData" of the system conf files, else <first $XDG_DATA_DIRS>/Vantor/VantorPinyin
//   program folder "exePath" of the system conf files, else the running executable's folder
// (conf files: see platform/RegistryConf.h)
#include <string>

namespace qn {

class ImeFolders {
public:
    static std::string UserData();
    static std::string CommonData();
    static std::string ProgramFolder();
};

} // namespace qn
