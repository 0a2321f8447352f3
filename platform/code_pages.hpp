// Single-byte code pages of RTF text (Windows and DOS pages) and their mapping from RTF font charsets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmar {

// The code points of bytes 0x80 to 0xFF of a supported code page (index byte - 0x80) as glibc's iconv decodes
// them, U+FFFD for a byte the page leaves undefined; nullptr when the code page is not one of 437, 850, 866, 874,
// 1250 to 1258. Bytes below 0x80 are ASCII in all of them. The table is read from iconv on first use.
const std::uint16_t* CodePageUpperHalf(int code_page);

// The code page that an RTF \fcharsetN stands for, or 0 when the charset names none we can decode
// (the symbol charset, multi-byte Asian charsets, unknown numbers).
int CodePageOfCharset(int charset);

// Appends the code point as UTF-8; surrogates and values beyond U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, char32_t code_point);

// Decodes a byte string in a single-byte code page (unsupported pages are read as 1252).
std::string DecodeCodePage(std::string_view bytes, int code_page);

// Text of a file that is not RTF: UTF-8 when the bytes are valid UTF-8 (a byte order mark is dropped),
// otherwise the Cyrillic Windows code page 1251 in which Russian plain-text files were written; NUL bytes
// are dropped.
std::string DecodePlainText(std::string_view bytes);

} // namespace velmar
