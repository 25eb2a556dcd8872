#include "io/xml_repair.h"

#include <unicode/ucnv.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "io/package.h"
#include "io/sheet_cells.h"

namespace sp::io {

namespace {

constexpr std::string_view kStrictRoot = "http://purl.oclc.org/ooxml/";
constexpr std::string_view kTransitionalRoot = "http://schemas.openxmlformats.org/";

[[noreturn]] void Unreadable(std::string_view part, const std::string& why) {
  throw ImportFailure{"文件已损坏：部件“" + std::string(part) + "”" + why + "，无法读取。"};
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameChar(char c) {
  return !IsSpace(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'';
}

// Converts UTF-16 text (told by its byte-order mark or, without one, by the zero bytes of
// "<?") to UTF-8 and says UTF-8 in its declaration.
bool Utf16ToUtf8(std::string& xml, std::string_view part) {
  const char* from = nullptr;
  size_t skip = 0;
  auto b = [&](size_t i) { return i < xml.size() ? static_cast<unsigned char>(xml[i]) : 0x100u; };
  if (b(0) == 0xFF && b(1) == 0xFE) {
    from = "UTF-16LE", skip = 2;
  } else if (b(0) == 0xFE && b(1) == 0xFF) {
    from = "UTF-16BE", skip = 2;
  } else if (b(0) == '<' && b(1) == 0 && b(2) != 0x100u && b(3) == 0) {
    from = "UTF-16LE";
  } else if (b(0) == 0 && b(1) == '<') {
    from = "UTF-16BE";
  } else {
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  const char* src = xml.data() + skip;
  auto srcLen = static_cast<int32_t>(std::min<size_t>(xml.size() - skip, INT32_MAX / 2));
  std::string out(static_cast<size_t>(srcLen) * 2 + 16, '\0');
  int32_t len = ucnv_convert("UTF-8", from, out.data(), static_cast<int32_t>(out.size()), src,
                             srcLen, &status);
  if (U_FAILURE(status)) Unreadable(part, "的文字编码（UTF-16）有误");
  out.resize(static_cast<size_t>(len));
  // The declaration names the encoding the text had.
  if (out.rfind("<?xml", 0) == 0) {
    size_t end = out.find("?>");
    size_t enc = out.find("encoding", 0);
    if (end != std::string::npos && enc != std::string::npos && enc < end) {
      size_t q = out.find_first_of("\"'", enc);
      size_t q2 = q == std::string::npos ? q : out.find(out[q], q + 1);
      if (q2 != std::string::npos && q2 < end) out.replace(q + 1, q2 - q - 1, "UTF-8");
    }
  }
  xml = std::move(out);
  return true;
}

// A code point that a character reference may name.
bool XmlChar(std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp == 0xFFFE || cp == 0xFFFF) return false;
  return true;
}

class Repairer {
 public:
  static constexpr size_t kNowhere = std::string::npos;

  // `leave` is [begin, end) of the input passed over as it is (begin == end: nothing).
  Repairer(const std::string& xml, std::string_view part, const XmlRepairOptions& o,
           std::pair<size_t, size_t> leave = {kNowhere, kNowhere})
      : in_(xml), part_(part), opt_(o), leave_(leave) {}

  // Where the passed-over input begins in the repaired text; kNowhere when it was not met.
  size_t LeftAt() const { return leftAt_; }

  // Walks the whole text; returns the repaired text when something changed.
  bool Run(std::string& out) {
    size_t i = 0;
    const size_t n = in_.size();
    while (i < n) {
      if (i == leave_.first && dropDepth_ == 0) {
        // Nothing before it has moved unless the output is being written already.
        if (changed_) Copy(i);
        leftAt_ = changed_ ? out_.size() : i;
        i = leave_.second;
        leave_.first = kNowhere;
        continue;
      }
      const char* lt = static_cast<const char*>(std::memchr(in_.data() + i, '<', n - i));
      size_t textEnd = lt ? static_cast<size_t>(lt - in_.data()) : n;
      if (dropDepth_ == 0) CheckReferences(i, textEnd);
      if (!lt) break;
      i = Markup(textEnd);
    }
    if (depth_ > 0 && sawRoot_) Unreadable(part_, "不完整（元素没有结束）");
    if (!changed_) return false;
    Copy(n);
    out = std::move(out_);
    return true;
  }

 private:
  // Copies the input up to `to` (exclusive) into the output, unless it is being dropped.
  void Copy(size_t to) {
    if (to <= copied_) return;
    if (dropDepth_ == 0) out_.append(in_, copied_, to - copied_);
    copied_ = to;
  }
  // The input [from, to) becomes `with`.
  void Replace(size_t from, size_t to, std::string_view with) {
    StartChanging();
    Copy(from);
    if (dropDepth_ == 0) out_.append(with);
    copied_ = to;
  }
  // Leaves out the input [from, to).
  void Skip(size_t from, size_t to) {
    StartChanging();
    Copy(from);
    copied_ = to;
  }
  void StartChanging() {
    if (!changed_) {
      changed_ = true;
      out_.reserve(in_.size());
    }
  }

  // Character references in [from, to): those naming no character become U+FFFD.
  void CheckReferences(size_t from, size_t to) {
    size_t i = from;
    while (i < to) {
      const char* amp = static_cast<const char*>(std::memchr(in_.data() + i, '&', to - i));
      if (!amp) return;
      size_t at = static_cast<size_t>(amp - in_.data());
      i = at + 1;
      if (i >= to || in_[i] != '#') continue;
      size_t j = i + 1;
      bool hex = j < to && (in_[j] == 'x' || in_[j] == 'X');
      if (hex) ++j;
      std::uint64_t cp = 0;
      size_t digits = 0;
      for (; j < to; ++j, ++digits) {
        char c = in_[j];
        int d = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0) break;
        cp = std::min<std::uint64_t>(cp * (hex ? 16 : 10) + d, 0x7FFFFFFF);
      }
      if (j >= to || in_[j] != ';' || digits == 0) {
        // Not a reference the parser can read: the ampersand becomes its own reference.
        Replace(at, at + 1, "&amp;");
        continue;
      }
      if (!XmlChar(static_cast<std::uint32_t>(cp))) Replace(at, j + 1, "&#xFFFD;");
      i = j + 1;
    }
  }

  // Reads the markup starting at `lt` ('<'); returns the position after it.
  size_t Markup(size_t lt) {
    const size_t n = in_.size();
    std::string_view rest(in_.data() + lt, n - lt);
    auto until = [&](std::string_view end, const char* what) {
      size_t e = in_.find(end, lt + 1);
      if (e == std::string::npos) Unreadable(part_, what);
      return e + end.size();
    };
    if (rest.rfind("<!--", 0) == 0) return until("-->", "不完整（注释没有结束）");
    if (rest.rfind("<![CDATA[", 0) == 0) {
      size_t end = until("]]>", "不完整（CDATA 没有结束）");
      if (dropDepth_ > 0) Skip(lt, end);
      return end;
    }
    if (rest.rfind("<?", 0) == 0) return until("?>", "不完整（处理指令没有结束）");
    if (rest.rfind("<!", 0) == 0) {
      // A document type declaration, with its internal subset in brackets.
      size_t i = lt + 2;
      int brackets = 0;
      for (; i < n; ++i) {
        if (in_[i] == '[') ++brackets;
        if (in_[i] == ']') --brackets;
        if (in_[i] == '>' && brackets <= 0) return i + 1;
      }
      Unreadable(part_, "不完整（声明没有结束）");
    }
    bool end = rest.size() > 1 && rest[1] == '/';
    size_t nameStart = lt + (end ? 2 : 1);
    size_t i = nameStart;
    while (i < n && IsNameChar(in_[i])) ++i;
    std::string_view name(in_.data() + nameStart, i - nameStart);
    if (name.empty()) {
      // A lone '<' in text: the parser would stop there; the file is damaged.
      Unreadable(part_, "含有无效的标记");
    }
    if (end) {
      size_t close = in_.find('>', i);
      if (close == std::string::npos) Unreadable(part_, "不完整（标记没有结束）");
      EndElement(lt, nameStart, name, close + 1);
      return close + 1;
    }
    // Attributes up to '>' or '/>'; quoted values may hold '>'.
    attrs_.clear();
    bool empty = false;
    while (true) {
      while (i < n && IsSpace(in_[i])) ++i;
      if (i >= n) Unreadable(part_, "不完整（标记没有结束）");
      if (in_[i] == '>') break;
      if (in_[i] == '/' && i + 1 < n && in_[i + 1] == '>') {
        empty = true;
        ++i;
        break;
      }
      size_t a = i;
      while (i < n && IsNameChar(in_[i])) ++i;
      std::string_view attr(in_.data() + a, i - a);
      while (i < n && IsSpace(in_[i])) ++i;
      if (attr.empty() || i >= n || in_[i] != '=') Unreadable(part_, "含有无效的属性");
      ++i;
      while (i < n && IsSpace(in_[i])) ++i;
      if (i >= n || (in_[i] != '"' && in_[i] != '\'')) Unreadable(part_, "含有无效的属性");
      char q = in_[i];
      size_t v = i + 1;
      const char* close = static_cast<const char*>(std::memchr(in_.data() + v, q, n - v));
      if (!close) Unreadable(part_, "不完整（属性没有结束）");
      size_t ve = static_cast<size_t>(close - in_.data());
      attrs_.push_back({attr, {v, ve}});
      i = ve + 1;
    }
    size_t after = i + 1;
    StartElement(lt, nameStart, name, empty, after);
    return after;
  }

  struct Scope {
    std::vector<std::pair<std::string, std::string>> prefixes;  // declared here
  };

  std::string UriOf(std::string_view prefix) const {
    for (size_t s = scopes_.size(); s-- > 0;)
      for (const auto& [p, uri] : scopes_[s].prefixes)
        if (p == prefix) return uri;
    return {};
  }

  void StartElement(size_t lt, size_t nameStart, std::string_view name, bool empty, size_t after) {
    sawRoot_ = true;
    scopes_.emplace_back();
    // The namespaces declared here count for the element's own name.
    for (const auto& [attr, value] : attrs_) {
      bool ns = attr == "xmlns" || attr.rfind("xmlns:", 0) == 0;
      if (!ns) continue;
      std::string uri = TransitionalNamespace(
          std::string_view(in_.data() + value.first, value.second - value.first));
      scopes_.back().prefixes.emplace_back(attr == "xmlns" ? "" : std::string(attr.substr(6)),
                                           std::move(uri));
    }
    size_t colon = name.find(':');
    std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    std::string_view prefix = colon == std::string_view::npos ? "" : name.substr(0, colon);

    if (dropDepth_ > 0) {
      // Inside a dropped element: nothing of it is copied.
      ++dropDepth_;
      Skip(lt, after);
    } else if (opt_.dropPhonetic && local == "rPh") {
      Skip(lt, after);
      dropDepth_ = 1;
    } else {
      if (!opt_.unprefix.empty() && !prefix.empty() && UriOf(prefix) == opt_.unprefix) {
        Replace(nameStart, nameStart + name.size(), local);
        // The default namespace must be the one the prefix named.
        if (UriOf("") != opt_.unprefix) {
          Replace(nameStart + name.size(), nameStart + name.size(),
                  std::string(" xmlns=\"") + std::string(opt_.unprefix) + "\"");
          scopes_.back().prefixes.emplace_back("", std::string(opt_.unprefix));
        }
      }
      // Then the attributes, in the order they come.
      for (const auto& [attr, value] : attrs_) {
        if (attr != "xmlns" && attr.rfind("xmlns:", 0) != 0) {
          CheckReferences(value.first, value.second);
          continue;
        }
        std::string_view v(in_.data() + value.first, value.second - value.first);
        std::string uri = TransitionalNamespace(v);
        if (uri != v) Replace(value.first, value.second, uri);
      }
    }
    if (empty) {
      if (dropDepth_ > 0) --dropDepth_;
      scopes_.pop_back();
      return;
    }
    if (++depth_ > kMaxXmlDepth)
      Unreadable(part_, "的元素嵌套超过 " + std::to_string(kMaxXmlDepth) + " 层");
  }

  void EndElement(size_t lt, size_t nameStart, std::string_view name, size_t after) {
    if (depth_ == 0) Unreadable(part_, "含有多余的结束标记");
    --depth_;
    size_t colon = name.find(':');
    std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    std::string_view prefix = colon == std::string_view::npos ? "" : name.substr(0, colon);
    if (dropDepth_ > 0) {
      Skip(lt, after);
      --dropDepth_;
    } else if (!opt_.unprefix.empty() && !prefix.empty() && UriOf(prefix) == opt_.unprefix) {
      Replace(nameStart, nameStart + name.size(), local);
    }
    if (!scopes_.empty()) scopes_.pop_back();
  }

  const std::string& in_;
  std::string_view part_;
  const XmlRepairOptions& opt_;
  std::pair<size_t, size_t> leave_;
  size_t leftAt_ = kNowhere;
  std::string out_;
  size_t copied_ = 0;
  bool changed_ = false;
  bool sawRoot_ = false;
  int depth_ = 0;
  int dropDepth_ = 0;  // > 0 inside an element being left out
  std::vector<Scope> scopes_;
  // The attributes of the start tag being read: name, value's [begin, end).
  std::vector<std::pair<std::string_view, std::pair<size_t, size_t>>> attrs_;
};

}  // namespace

std::string TransitionalNamespace(std::string_view uri) {
  if (uri.rfind(kStrictRoot, 0) != 0) return std::string(uri);
  std::string_view rest = uri.substr(kStrictRoot.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string(uri);
  return std::string(kTransitionalRoot) + std::string(rest.substr(0, slash)) + "/2006" +
         std::string(rest.substr(slash));
}

bool RepairXml(std::string& xml, std::string_view part, const XmlRepairOptions& options) {
  bool changed = Utf16ToUtf8(xml, part);
  // Line ends are one line feed, as a conforming parser reads them (a carriage return that
  // is meant comes as a reference or as _x000D_).
  if (xml.find('\r') != std::string::npos) {
    size_t w = 0;
    for (size_t r = 0; r < xml.size(); ++r) {
      if (xml[r] == '\r') {
        xml[w++] = '\n';
        if (r + 1 < xml.size() && xml[r + 1] == '\n') ++r;
      } else {
        xml[w++] = xml[r];
      }
    }
    xml.resize(w);
    changed = true;
  }
  // Checks and repairs the text, passing over `leave`; returns where that landed.
  auto repair = [&](const XmlRepairOptions& o, std::pair<size_t, size_t> leave) {
    std::string repaired;
    Repairer r(xml, part, o, leave);
    if (r.Run(repaired)) {
      xml = std::move(repaired);
      changed = true;
    }
    return r.LeftAt();
  };
  const std::pair<size_t, size_t> nothing{Repairer::kNowhere, Repairer::kNowhere};
  std::optional<SheetDataSpan> cells;
  if (!options.leaveContentOf.empty()) cells = FindElement(xml, options.leaveContentOf);
  if (!cells || cells->contentBegin == cells->contentEnd) {
    repair(options, nothing);
    return changed;
  }
  const size_t cellBytes = cells->contentEnd - cells->contentBegin;
  size_t at = repair(options, {cells->contentBegin, cells->contentEnd});
  if (at == Repairer::kNowhere) return changed;
  // The reader must find the content exactly where it was passed over; a part whose repair
  // moved the element elsewhere (a prefixed one before it, say) is checked whole.
  auto after = FindElement(xml, options.leaveContentOf);
  if (!after || after->contentBegin != at || after->contentEnd - after->contentBegin != cellBytes) {
    XmlRepairOptions whole = options;
    whole.leaveContentOf = {};
    repair(whole, nothing);
  }
  return changed;
}

}  // namespace sp::io
