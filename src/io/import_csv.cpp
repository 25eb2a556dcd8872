#include "io/import_csv.h"

#include <unordered_map>
#include <vector>

namespace sp::io {

namespace {

// Where the quoted part of a .csv field that opens at `open` closes: at the first quote after it
// that is not one of a doubled pair (a doubled quote is a quote of the text); npos when none
// does. Long walks are remembered by the quote they pass, so that a file of many stray quotes is
// still read in linear time.
class CsvQuoteCloser {
 public:
  explicit CsvQuoteCloser(std::string_view s) : s_(s) {}

  size_t Close(size_t open) {
    std::vector<size_t> passed;
    size_t p = open + 1, result = std::string_view::npos;
    for (;;) {
      size_t q = s_.find('"', p);
      if (q == std::string_view::npos) break;
      if (auto it = known_.find(q); it != known_.end()) {
        result = it->second;
        break;
      }
      if (q + 1 < s_.size() && s_[q + 1] == '"') {
        passed.push_back(q);
        p = q + 2;
        continue;
      }
      result = q;
      break;
    }
    if (passed.size() > 16 || result == std::string_view::npos)
      for (size_t q : passed) known_.emplace(q, result);
    return result;
  }

 private:
  std::string_view s_;
  std::unordered_map<size_t, size_t> known_;  // a quote reached in a walk -> where it closes
};

}  // namespace

// A .csv text rewritten in the one form the reader takes: LF line ends, and a field quoted
// (its quotes doubled) when it was quoted or holds a quote, a comma or a line break. Fields are
// read as spreadsheet programs read them: a field that begins with a quote is quoted up to the
// closing quote, and what follows that quote up to the next comma or line end belongs to the
// field as it stands ("说明"后面 is 说明后面); a quote anywhere else is part of the text, and so
// is an opening quote that is never closed (its field then ends at the next comma or line end,
// so that no later line is swallowed). Line breaks inside a quoted part stay in the field as LF.
std::string CsvWithLineFeeds(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 16 + 16);
  CsvQuoteCloser closer(in);
  std::string field;
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    field.clear();
    bool quoted = false;
    if (in[i] == '"') {
      size_t close = closer.Close(i);
      if (close != std::string_view::npos) {
        quoted = true;
        for (size_t k = i + 1; k < close; ++k) {
          char c = in[k];
          if (c == '"') {
            ++k;  // the first of a doubled quote
          } else if (c == '\r') {
            if (k + 1 < close && in[k + 1] == '\n') ++k;
            c = '\n';
          }
          field += c;
        }
        i = close + 1;
      }
    }
    while (i < n && in[i] != ',' && in[i] != '\n' && in[i] != '\r') field += in[i++];

    if (quoted || field.find_first_of("\",\n") != std::string::npos) {
      out += '"';
      for (char c : field) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    } else {
      out += field;
    }
    if (i >= n) break;
    if (in[i] == ',') {
      out += ',';
      ++i;
      continue;
    }
    if (in[i] == '\r' && i + 1 < n && in[i + 1] == '\n') ++i;
    out += '\n';
    ++i;
  }
  return out;
}

}  // namespace sp::io
