#include "tools/plughost/checks/input_space_checks.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "text/printable.h"
#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/call/calls.h"

namespace plughost {
namespace {

// The character the process's code page has for a byte, or 0 when the byte
// alone is none (a lead byte of a code page of two-byte characters).
wchar_t CodePageCharacter(unsigned byte) {
  const char narrow = static_cast<char>(byte);
  wchar_t wide = 0;
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &narrow, 1, &wide, 1) != 1) return 0;
  char back = 0;
  BOOL lossy = FALSE;
  if (WideCharToMultiByte(CP_ACP, 0, &wide, 1, &back, 1, nullptr, &lossy) != 1 || lossy ||
      static_cast<unsigned char>(back) != byte) {
    return 0;
  }
  return wide;
}

std::wstring Hex(unsigned value, int digits) {
  wchar_t text[16];
  swprintf(text, 16, L"%0*X", digits, value);
  return text;
}

// The request as the plugin reads it, in the code page's bytes, shown as a
// line shows a plugin's text (a byte past 0x7F as \xNN).
std::wstring Printable(const std::wstring& text) {
  constexpr std::size_t kShown = 48;
  const std::wstring head = text.substr(0, kShown + 1);
  std::string bytes(head.size() * 4, '\0');
  const int size =
      WideCharToMultiByte(CP_ACP, 0, head.data(), static_cast<int>(head.size()), bytes.data(),
                          static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return packplug::Printable<wchar_t>(bytes, kShown);
}

NamedRequest Shown(const std::wstring& what, const std::wstring& text) {
  return {what + L" (\"" + Printable(text) + L"\")", text};
}

// Every byte value of the code page but 0, which ends the text.
std::vector<std::pair<unsigned, wchar_t>> CodePageBytes() {
  std::vector<std::pair<unsigned, wchar_t>> bytes;
  for (unsigned byte = 1; byte < 256; ++byte) {
    if (const wchar_t character = CodePageCharacter(byte)) bytes.push_back({byte, character});
  }
  return bytes;
}

// Text that the C and C++ libraries' routines read specially.
std::vector<NamedRequest> SpecialTexts() {
  const wchar_t* const texts[] = {
      // printf's and scanf's specifiers
      L"%s%s%s%s%s%s%s%s", L"%n%n%n%n", L"%x%x%x%x%p", L"%999999999d", L"%ls%S%c%C", L"%", L"%%",
      L"{0}{1}%1$s",
      // escapes and quotes
      L"\\n\\t\\\\\\0\\x41", L"\\", L"\"quoted\"", L"'", L"\r\n", L"\n", L"\t",
      // leading and trailing whitespace
      L"  padded  ", L" ", L"\t\v\f\r\n ",
      // signs and numbers past every width (strtol, stoll, stod)
      L"-1", L"+1", L"-0", L"+", L"-", L"2147483647", L"2147483648", L"-2147483648", L"-2147483649",
      L"4294967296", L"9223372036854775807", L"9223372036854775808", L"-9223372036854775809",
      L"18446744073709551616", L"99999999999999999999999999999999", L"1e308", L"1e999", L"-1e-999",
      L"0x7FFFFFFF", L"0x", L"NaN", L"inf", L"1,5", L"1.5.5", L"00000000000000000000000000000001",
      // the list format's own fields inside an item
      L"0000000002"
      L"0000000001a"
      L"0000000001b",
      L"0000000001", L"0000000000", L"-000000001", L"2147483647", L"00000000010000000001",
      // characters the code page may lack, and lone surrogates
      L"\x65E5\x672C\x8A9E", L"\xD83D\xDE00", L"\xD800", L"\xDC00",
      L"a\xD800"
      L"b",
      L"\xDBFF\xDBFF", L"\xFFFD\xFEFF\xFFFF", L"\x200B\x202E"};
  std::vector<NamedRequest> requests;
  for (const wchar_t* text : texts) {
    requests.push_back(Shown(L"a one-item request of special text", Request(text)));
    requests.push_back(Shown(L"special text as the whole request", text));
  }
  return requests;
}

// Items and whole texts of lengths around the boundaries of buffers and
// pages (a request's terminator at the end of a page, or just past it).
std::vector<NamedRequest> BoundaryLengths() {
  std::vector<NamedRequest> requests;
  for (const std::size_t length :
       {1u,    2u,    7u,    8u,    9u,    15u,    16u,    17u,    31u,     32u,
        33u,   63u,   64u,   65u,   127u,  128u,   129u,   255u,   256u,    257u,
        511u,  512u,  513u,  1023u, 1024u, 1025u,  2047u,  2048u,  2049u,   4095u,
        4096u, 4097u, 8191u, 8192u, 8193u, 65535u, 65536u, 65537u, 1u << 20}) {
    const std::wstring item(length, L'x');
    requests.push_back(
        {L"a one-item request of " + std::to_wstring(length) + L" characters", Request(item)});
    requests.push_back(
        {L"a whole request of " + std::to_wstring(length) + L" characters, not a list", item});
  }
  return requests;
}

}  // namespace

std::vector<NamedRequest> InputSpaceRequests() {
  std::vector<NamedRequest> requests;
  for (const auto& [byte, character] : CodePageBytes()) {
    const std::wstring name = L"a one-item request of byte 0x" + Hex(byte, 2);
    const std::wstring c(1, character);
    requests.push_back(Shown(name + L" at the end", Request(L"abcdefg" + c)));
    requests.push_back(Shown(name + L" at the start", Request(c + L"abcdefg")));
    requests.push_back(Shown(name + L" in the middle", Request(L"abc" + c + L"defg")));
    requests.push_back(Shown(name + L" alone", Request(c)));
  }
  for (NamedRequest& request : BoundaryLengths()) requests.push_back(std::move(request));
  for (NamedRequest& request : SpecialTexts()) requests.push_back(std::move(request));
  return requests;
}

std::vector<NamedRequest> InputSweepRequests() {
  std::vector<NamedRequest> requests;
  constexpr std::size_t kItemLength = 16;
  const std::wstring plain = Packed({std::wstring(kItemLength, L'm'), L"second"});
  for (const auto& [byte, character] : CodePageBytes()) {
    const std::wstring hex = L"0x" + Hex(byte, 2);
    for (std::size_t at = 0; at < kItemLength; ++at) {
      std::wstring item(kItemLength, L'm');
      item[at] = character;
      const std::wstring where = L" at position " + std::to_wstring(at);
      requests.push_back(Shown(L"a one-item request with byte " + hex + where, Request(item)));
      requests.push_back(
          Shown(L"a request with byte " + hex + where + L" of the first of two items",
                Packed({item, L"second"})));
    }
    // In the count's and the first length's digits.
    for (std::size_t at = 0; at < 20; ++at) {
      std::wstring text = plain;
      text[at] = character;
      requests.push_back(Shown(L"a request with byte " + hex + L" in its " +
                                   (at < 10 ? L"count" : L"first length") + L" at position " +
                                   std::to_wstring(at % 10),
                               text));
    }
  }
  for (std::size_t length = 0; length <= 300; ++length) {
    requests.push_back(
        {L"a request of one item of " + std::to_wstring(length) + L" characters and one more",
         Packed({std::wstring(length, L'n'), L"z"})});
  }
  for (const std::size_t around : {4096u, 65536u}) {
    for (std::size_t length = around - 12; length <= around + 12; ++length) {
      requests.push_back(
          {L"a one-item request of " + std::to_wstring(length) + L" characters in all",
           Request(std::wstring(length - 20, L'p'))});
    }
  }
  return requests;
}

namespace {

// Each request answered well-formed: the first that is not is named; a crash
// or a hang ends the step naming the request, as every call is announced.
void AnswerEach(const Exports& plugin, const std::vector<NamedRequest>& requests, bool guarded,
                const std::wstring& what, Reporter& report) {
  if (plugin.action == nullptr) return;
  for (const NamedRequest& request : requests) {
    HostString reply;
    if (guarded) {
      reply = plugin.Action(request.null ? nullptr : request.text.c_str(),
                            L"Action with " + request.what);
    } else {
      Calling(L"Action with " + request.what);
      reply = plugin.UnwatchedAction(request.null ? nullptr : request.text.c_str());
    }
    const CheckedReply read = ReadReply(reply.get());
    if (!read.check.wellFormed) {
      report(false, Malformed(L"the reply to " + request.what, reply.get(), read.check));
      return;
    }
  }
  report(true, L"Action answers " + what + L" (" + std::to_wstring(requests.size()) +
                   L" requests) with a well-formed list each");
}

}  // namespace

void CheckInputSpace(const Subject& subject, Reporter& report) {
  AnswerEach(subject.plugin, InputSpaceRequests(), true,
             L"every byte value of the code page at the end, start and middle of an item and "
             L"alone, items and texts of lengths around buffer and page boundaries, and text the "
             L"C and C++ libraries read specially",
             report);
}

void CheckInputSweep(const Subject& subject, Reporter& report) {
  AnswerEach(subject.plugin, InputSweepRequests(), false,
             L"every byte value of the code page in every position of a 16-character item, alone "
             L"and first of two, and of the count and length fields, and items of every length up "
             L"to 300 and texts "
             L"of every length around 4 Ki and 64 Ki",
             report);
}

}  // namespace plughost
