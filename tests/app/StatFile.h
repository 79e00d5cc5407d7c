#pragma once
// What the statistics file holds, decrypted: its UTF-16 text with the zero
// padding of the last block ("" when the file is missing or not whole blocks).
#include "host/AesEcb.h"
#include "host/ReportWork.h"
#include "platform/Utf16.h"
#include "support/FileBytes.h"

#include <string>

namespace qn::test {

inline std::u16string StatText()
{
    std::string bytes = ReadBytes(StatFilePath(L"Quillnote"));
    if (bytes.empty() || bytes.size() % 16 != 0)
        return {};
    DecryptAesEcb(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    return LeBytesToUtf16(bytes);
}

} // namespace qn::test
