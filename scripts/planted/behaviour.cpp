// Fieldsplit, a plugin as an author would write it from the template: the
// request's first item is a line of comma-separated fields, and the reply
// has one item per field. planted-bugs.sh builds it with one fault at a
// time (PLANT, from plant.h) and says which lane of the project finds it.
#include <cstdlib>
#include <cstring>

#include "plant.h"
#include "plugin/action.h"

namespace packplug {
namespace {

#if PLANT == 2
char sharedFields[65536];  // planted: one buffer for every call, on any thread
#endif
#if PLANT == 3 || PLANT == 4
void* volatile lastKept;  // planted: only the last of what is kept stays reachable
#endif

#if PLANT != 7
// A quoted field's text with each doubled quote made one.
NarrowString Unquoted(const char* begin, std::size_t size) {
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (text == nullptr) return NarrowString::Failed();
  std::size_t length = 0;
  for (std::size_t at = 0; at < size; ++at) {
    text[length++] = begin[at];
    if (begin[at] == '"') ++at;  // the second of a doubled quote
  }
  NarrowString field = NarrowString::CopyOf(ByteView(text, length));
  std::free(text);
  return field;
}
#endif

// The empty field, in the spelling the reply can carry.
const ByteView kEmptyField("\"\"");

}  // namespace

// One item per field of the first item; a field may be quoted ("a,b"), a
// doubled quote inside standing for one. An unterminated quote answers the
// single item "unterminated quote".
Reply Answer(const Request& request) {
  const ByteView line = request.Item(0);
  Reply reply;
#if PLANT == 3
  lastKept = std::malloc(64);  // planted: 64 bytes kept on every call
#endif
#if PLANT == 8
  for (volatile bool spinning = true; spinning;) {
  }  // planted: an endless loop on every request
#endif
#if PLANT == 5
  ByteView fields[64];  // planted: room for 64 fields, never checked
  std::size_t fieldCount = 0;
#endif
#if PLANT == 2
  std::size_t sharedUsed = 0;
#endif
  std::size_t at = 0;
  for (;;) {
    if (at < line.size && line.data[at] == '"') {
#if PLANT == 6
      if (at + 1 == line.size) continue;  // planted: a quote at the very end
#endif
      std::size_t end = at + 1;
      bool closed = false;
      while (end < line.size && !closed) {
        if (line.data[end] != '"') {
          ++end;
        } else if (end + 1 < line.size && line.data[end + 1] == '"') {
          end += 2;
        } else {
          closed = true;
        }
      }
      if (!closed) {
#if PLANT == 4
        lastKept = std::malloc(2048);  // planted: kept on the unterminated-quote path
#endif
        Reply refusal;
        refusal.Add(ByteView("unterminated quote"));
        return refusal;
      }
#if PLANT == 7
      // planted: the field borrowed from text freed before the reply is packed
      char* copy = static_cast<char*>(std::malloc(end - at));
      if (copy == nullptr) return Reply::FailedReply();
      std::memcpy(copy, line.data + at + 1, end - at - 1);
      const ByteView borrowed(copy, end - at - 1);
      std::free(copy);
      reply.Add(borrowed.size == 0 ? kEmptyField : borrowed);
#else
      NarrowString field = Unquoted(line.data + at + 1, end - at - 1);
      if (field.Length() == 0) {
        reply.Add(kEmptyField);
      } else {
        reply.Add(static_cast<NarrowString&&>(field));
      }
#endif
      at = end + 1;
      while (at < line.size && line.data[at] != ',') ++at;  // after the quote: dropped
    } else {
      std::size_t end = at;
      while (end < line.size && line.data[end] != ',') ++end;
      std::size_t size = end - at;
#if PLANT == 1
      if (end == line.size && size > 1) --size;  // planted: the last field a byte short
#endif
      ByteView field = size == 0 ? kEmptyField : ByteView(line.data + at, size);
#if PLANT == 2
      if (sharedUsed + field.size > sizeof sharedFields) return Reply::FailedReply();
      std::memcpy(sharedFields + sharedUsed, field.data, field.size);
      field = ByteView(sharedFields + sharedUsed, field.size);
      sharedUsed += field.size;
#endif
#if PLANT == 5
      fields[fieldCount++] = field;
#else
      reply.Add(field);
#endif
      at = end;
    }
    if (at >= line.size) break;
    ++at;  // past the comma
  }
#if PLANT == 5
  for (std::size_t index = 0; index < fieldCount; ++index) reply.Add(fields[index]);
#endif
  return reply;
}

}  // namespace packplug
