#include "plugin/localfile/local_policy_reader.h"

#include <tinyxml.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/plugin_log_texts.h"
#include "platform/win_api.h"
#include "plugin/base/caught_failure.h"
#include "plugin/base/plugin_log.h"
#include "plugin/base/status.h"
#include "plugin/localfile/local_policy_names.h"
#include "plugin/localfile/local_policy_scanner.h"
#include "plugin/localfile/printed_lists_match.h"
#include "plugin/localfile/sub_item_fill.h"
#include "plugin/localfile/text_pieces.h"
#include "plugin/policy/known_attribute_names.h"
#include "plugin/policy/value_too_long.h"
#include "text/text_convert.h"
#include "xml/xml_text.h"

namespace {

// What the text parser appends to the text (its zero padding) fits in this.
constexpr size_t kParsePaddingBytes = 16;
// From this many characters in its values on, a sub-item leaves the document once read.
constexpr size_t kLongSubItemCharacters = 4096;

WideString AttributeValue(const TiXmlElement& element, const WCHAR* name) {
  std::string narrow_name;
  WideToAnsi(name, &narrow_name);
  WideString value;
  Utf8ToWide(element.Attribute(narrow_name.c_str()), &value);
  return value;
}

// The list index of the first dispatch row that the item's kind attributes match, in list
// index order: WhiteListType "0" to "3", then BlackListType "0" to "3". -1 for none.
int DispatchItem(const TiXmlElement& item) {
  const WideString white = AttributeValue(item, kWhiteListTypeAttribute);
  const WideString black = AttributeValue(item, kBlackListTypeAttribute);
  for (int index = 0; index < kListCount; ++index) {
    const WideString& kind = IsBlackList(index) ? black : white;
    if (kind == ListKindText(index)) return index;
  }
  return -1;
}

// The local file opened for reading through its wide path, so that any name the plcId gives
// can be opened; shared as the C library's fopen shares a file it reads, and for deleting
// too, so that the reader never keeps a run's new file from taking its place, nor is kept
// out by the run that holds the place for its move. A folder in its place cannot be opened,
// and the open never waits for a fifo's other end.
class OpenedFile {
 public:
  explicit OpenedFile(const WideString& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenedFile() {
    if (opened()) CloseHandle(handle_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

// The whole file from its start.
Status ReadWholeFile(HANDLE file, std::string* bytes) {
  bytes->clear();
  // Room for the whole file and the parser's padding from the start, and the file read into
  // it: a large file is never copied into a larger buffer while it is read or made ready for
  // the parser. What a writer appends meanwhile is read on below.
  const DWORD size = SetFilePointer(file, 0, nullptr, FILE_END);
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) {
    return Status::IoError(FormatWide(WIDE("moving to its start failed, error %u"),
                                      static_cast<unsigned>(GetLastError())));
  }
  bool whole = true;
  if (size != INVALID_SET_FILE_POINTER && size > 0) {
    bytes->reserve(static_cast<size_t>(size) + kParsePaddingBytes);
    bytes->resize(size);
    size_t filled = 0;
    while (whole && filled < size) {
      DWORD read = 0;
      if (!ReadFile(file, &(*bytes)[filled], static_cast<DWORD>(size - filled), &read, nullptr)) {
        whole = false;
      } else if (read == 0) {
        break;
      }
      filled += read;
    }
    bytes->resize(filled);
  }
  std::vector<char> chunk(whole ? kTextPieceBytes : 0);
  while (whole) {
    DWORD read = 0;
    if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr)) {
      whole = false;
      break;
    }
    if (read == 0) break;
    bytes->append(chunk.data(), read);
  }
  if (!whole) {
    return Status::IoError(
        FormatWide(WIDE("reading it failed, error %u"), static_cast<unsigned>(GetLastError())));
  }
  return Status::Ok();
}

// Parses the file's bytes as TinyXML's LoadFile would parse the file: its line breaks made LF
// and its encoding found by the parser (the byte-order mark or the declaration). The bytes
// are made ready and parsed in their own buffer, which is gone once the document is built.
// Refused when the elements nest too deep or an element has more attributes than any may
// have, with that as the reason; an IoError when the text is no XML that TinyXML reads.
Status ParseDocument(std::string bytes, TiXmlDocument* document) {
  NormalizeXmlLineBreaksInPlace(&bytes);
  // No node's row and column is ever asked for: with a tab size of 0 TinyXML does not count
  // them, which costs it a pass over the text between every two nodes.
  document->SetTabSize(0);
  const XmlTextParse parsed = ParseXmlText(std::move(bytes), TIXML_ENCODING_UNKNOWN, document);
  if (parsed == XmlTextParse::kTooDeep) {
    return Status::Refused(FormatWide(WIDE("its elements nest deeper than %u levels"),
                                      static_cast<unsigned>(kMaxXmlNesting)));
  }
  if (parsed == XmlTextParse::kTooManyAttributes) {
    return Status::Refused(FormatWide(WIDE("an element of it has more than %u attributes"),
                                      static_cast<unsigned>(kMaxXmlAttributes)));
  }
  if (document->Error()) return Status::IoError(WIDE("it is no XML that can be read"));
  return Status::Ok();
}

Status ReadItems(TiXmlElement* first_item, PolicyLists* lists) {
  for (TiXmlElement* item = first_item; item != nullptr; item = item->NextSiblingElement()) {
    const int target = DispatchItem(*item);
    if (target < 0) continue;
    Status read;
    ForEachList(*lists, [&](int index, auto& list) {
      if (index == target) read = ReadSubItems(item, index, &list);
    });
    if (!read.ok()) return read;
  }
  return Status::Ok();
}

// Fills the record that `fill` has started from the sub-item's attributes: each attribute once,
// in the document's order, to the field of its name.
template <typename Item>
void FillFromAttributes(const TiXmlElement& sub_item, SubItemFill<Item>* fill) {
  const RecordLayout& layout = fill->layout();
  for (const TiXmlAttribute* attribute = sub_item.FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    const char* const name = attribute->Name();
    const size_t index =
        fill->Find([name](const char* field) { return std::strcmp(field, name) == 0; });
    if (index == layout.field_count) continue;  // not a field of this layout
    // The first of two attributes of one name is the one a look-up by name finds.
    if (!fill->MeetOnce(index)) continue;
    fill->SetLength(index,
                    fill->Field(index).AssignUtf8(attribute->Value(), layout.fields[index].width));
  }
}

// The record filled joins the list when every value fits; otherwise the line names the first
// value that does not.
template <typename Item>
void KeepIfItFits(int list_index, SubItemFill<Item>* fill, ItemList<Item>* list) {
  size_t length = 0;
  const FieldSpec* const too_long = fill->FirstTooLong(&length);
  if (too_long != nullptr) {
    LogValueTooLong(kFromLocalPolicyFile.wide, list_index, *too_long, length);
  } else {
    list->push_back(fill->Take());
  }
}

}  // namespace

template <typename Item>
Status ReadSubItems(TiXmlElement* item, int list_index, ItemList<Item>* list) {
  EmptyList(*list);
  if (item == nullptr) return Status::Ok();
  try {
    SubItemFill<Item> fill;
    TiXmlElement* next_sub_item = nullptr;
    for (TiXmlElement* sub_item = item->FirstChildElement(); sub_item != nullptr;
         sub_item = next_sub_item) {
      next_sub_item = sub_item->NextSiblingElement();
      fill.Start();
      FillFromAttributes(*sub_item, &fill);
      KeepIfItFits(list_index, &fill, list);
      // A sub-item with long values leaves the document once read, so that a file of long
      // values is not held twice over, as a document and as records. Short ones stay till the
      // document goes: freed one by one, their memory would scatter the records that take it
      // up, and comparing the lists would then be slower.
      if (fill.Characters() >= kLongSubItemCharacters) item->RemoveChild(sub_item);
    }
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory();
  }
  return Status::Ok();
}

template Status ReadSubItems(TiXmlElement*, int, ItemList<ProcessWhiteItem>*);
template Status ReadSubItems(TiXmlElement*, int, ItemList<IpWhiteItem>*);
template Status ReadSubItems(TiXmlElement*, int, ItemList<RegKeyWhiteItem>*);
template Status ReadSubItems(TiXmlElement*, int, ItemList<DnsWhiteItem>*);
template Status ReadSubItems(TiXmlElement*, int, ItemList<ProcessBlackItem>*);
template Status ReadSubItems(TiXmlElement*, int, ItemList<IpBlackItem>*);
template Status ReadSubItems(TiXmlElement*, int, ItemList<RegKeyBlackItem>*);

namespace {

void LogLoadFailure(const WideString& path) {
  PluginLogFormat(kLogProgress, kLocalFileNotLoadedFormat.wide, path.c_str());
}

// Only a regular file can be the local file: a fifo would hold the read until someone
// writes to it, a device could give bytes without end.
void LogNotAFile(const WideString& path, const WCHAR* kind) {
  PluginLogFormat(kLogFailure,
                  WIDE("Local policy XML file not read: what stands at its path is %s, not a "
                       "regular file! path=%s"),
                  kind, path.c_str());
}

// What an open file handle that is not a regular file is, in words.
const WCHAR* KindOf(DWORD type) {
  if (type == FILE_TYPE_PIPE) return WIDE("a pipe");
  if (type == FILE_TYPE_CHAR) return WIDE("a device");
  return WIDE("something else");
}

bool IsFolder(const WideString& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void LogOutOfMemory(const WideString& path) {
  PluginLogFormat(kLogFailure, WIDE("Local policy XML file not read, out of memory! path=%s"),
                  path.c_str());
}

// The lists read take the place of the current ones.
void ReplaceCurrent(PolicyLists* current, PolicyLists* read) {
  std::swap(*current, *read);
  // `read` now holds the old records: delete them in list index order.
  ForEachList(*read, [](int, auto& list) { EmptyList(list); });
  PluginLog(kLocalFileReadText.wide, kLogProgress);
}

// The read through TinyXML's document, for any XML that it reads. Ok when the lists were
// replaced; otherwise what went wrong has been logged and the lists are as they were.
Status ReadDocument(std::string bytes, const WideString& path, PolicyLists* current) {
  TiXmlDocument document;
  Status parsed = ParseDocument(std::move(bytes), &document);
  if (parsed.code() == StatusCode::kRefused) {
    PluginLogFormat(kLogFailure, WIDE("Local policy XML file refused: %s! path=%s"),
                    parsed.reason(), path.c_str());
  }
  // A file refused so is unreadable, as a malformed one is.
  if (!parsed.ok()) {
    LogLoadFailure(path);
    return parsed;
  }
  TiXmlElement* const root = document.FirstChildElement();
  if (root == nullptr) {
    PluginLog(WIDE("pRoot==NULL"), kLogFailure);
    return Status::Refused(WIDE("the file has no root"));
  }
  TiXmlElement* const first_item = root->FirstChildElement();
  if (first_item == nullptr) {
    PluginLog(WIDE("pItem1==NULL"), kLogFailure);
    return Status::Refused(WIDE("the file has no item"));
  }
  PolicyLists read;
  if (Status items = ReadItems(first_item, &read); !items.ok()) {
    LogOutOfMemory(path);  // the one way the read fails
    return items;
  }
  ReplaceCurrent(current, &read);
  return Status::Ok();
}

// Scans the file from its start; when ok the lists have been replaced. Otherwise nothing was
// logged and the lists are as they were.
Status ReadPlainForm(HANDLE file, PolicyLists* current) {
  const ByteSource source = [file](char* buffer, size_t capacity, size_t* size) {
    DWORD read = 0;
    const bool done = ReadFile(file, buffer, static_cast<DWORD>(capacity), &read, nullptr) != FALSE;
    *size = done ? read : 0;
    return done;
  };
  PolicyLists read;
  std::vector<LeftOutRecord> left_out;
  Status scan = ScanLocalPolicy(source, &read, &left_out);
  if (!scan.ok()) return scan;
  for (const LeftOutRecord& record : left_out) {
    LogValueTooLong(kFromLocalPolicyFile.wide, record.list_index, *record.field, record.length);
  }
  ReplaceCurrent(current, &read);
  return scan;
}

// How the file is read: whether the plain form is tried first, and the lists just delivered
// that the file may hold exactly (null: none), with where to say that it does.
struct ReadWay {
  bool plain_form_first;
  const PolicyLists* delivered;
  bool* holds_delivered;
};

Status ReadOpenedFile(const OpenedFile& file, const WideString& path, const ReadWay& way,
                      PolicyLists* current) {
  // A file that holds exactly what the writer prints for the delivered lists reads as them:
  // they are not read again from it, only compared with it, a chunk at a time.
  if (way.delivered != nullptr) {
    if (FileHoldsPrintedLists(file.handle(), *way.delivered)) {
      *way.holds_delivered = true;
      PluginLog(kLocalFileReadText.wide, kLogProgress);
      return Status::Ok();
    }
    if (SetFilePointer(file.handle(), 0, nullptr, FILE_BEGIN) != 0) {
      LogLoadFailure(path);
      return Status::IoError(WIDE("moving to its start failed"));
    }
  }
  // A file of the plain form is read in pieces, never held whole; any other is read again
  // from its start for the document.
  Status scan = way.plain_form_first ? ReadPlainForm(file.handle(), current)
                                     : Status::Refused(WIDE("the plain form is not tried"));
  if (scan.ok()) return scan;
  if (scan.code() == StatusCode::kOutOfMemory) {
    LogOutOfMemory(path);
    return scan;
  }
  std::string bytes;
  // Why the file cannot be read has no place in the line: it stays the one line of a file
  // that is not there or cannot be read.
  Status whole = scan.code() == StatusCode::kIoError ? scan : ReadWholeFile(file.handle(), &bytes);
  if (!whole.ok()) {
    LogLoadFailure(path);
    return whole;
  }
  return ReadDocument(std::move(bytes), path, current);
}

Status ReadLocalFile(const WideString& path, const ReadWay& way, PolicyLists* current) {
  if (current == nullptr) return Status::Refused(WIDE("no lists to read into"));
  try {
    const OpenedFile file(path);
    if (!file.opened()) {
      if (IsFolder(path)) LogNotAFile(path, WIDE("a folder"));
      LogLoadFailure(path);
      return Status::IoError(WIDE("it cannot be opened"));
    }
    // What is not a regular file counts as unreadable: the run writes the file in its place.
    const DWORD type = GetFileType(file.handle());
    if (type != FILE_TYPE_DISK) {
      LogNotAFile(path, KindOf(type));
      LogLoadFailure(path);
      return Status::Refused(WIDE("it is not a regular file"));
    }
    return ReadOpenedFile(file, path, way, current);
  } catch (const std::bad_alloc&) {
    LogOutOfMemory(path);
    return Status::OutOfMemory();
  } catch (...) {
    // Not a lack of memory: told as what it is (bad_alloc has been caught above).
    LogCaughtFailure(WIDE("Local policy XML file not read, out of memory!"),
                     WIDE("Reading the local policy XML file"));
    return Status::IoError(WIDE("the read stopped by an unexpected failure"));
  }
}

}  // namespace

bool ReadLocPlcXml(const WideString& path, PolicyLists* current) {
  return ReadLocalFile(path, ReadWay{true, nullptr, nullptr}, current).ok();
}

bool ReadLocPlcXmlAsDocument(const WideString& path, PolicyLists* current) {
  return ReadLocalFile(path, ReadWay{false, nullptr, nullptr}, current).ok();
}

bool ReadLocPlcXmlAgainst(const WideString& path, const PolicyLists& delivered,
                          PolicyLists* current, bool* holds_delivered) {
  *holds_delivered = false;
  return ReadLocalFile(path, ReadWay{true, &delivered, holds_delivered}, current).ok();
}
