#include "io/ods_print.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/formula/odf.h"
#include "io/ods_reader.h"
#include "io/xlsx_print.h"

namespace sp::io {

namespace {

// The attributes of the start tag at `at` ("<style:style ...>"), by qualified name, with the
// five predefined entities undone; `end` is set past the tag.
std::map<std::string, std::string> TagAttributes(std::string_view xml, size_t at, size_t& end) {
  std::map<std::string, std::string> attrs;
  size_t i = xml.find_first_of(" \t\r\n/>", at);
  while (i < xml.size()) {
    while (i < xml.size() && (xml[i] == ' ' || xml[i] == '\t' || xml[i] == '\r' || xml[i] == '\n'))
      ++i;
    if (i >= xml.size() || xml[i] == '>' || xml[i] == '/') break;
    size_t eq = xml.find('=', i);
    if (eq == std::string_view::npos || eq + 1 >= xml.size()) break;
    std::string name(xml.substr(i, eq - i));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t open = eq + 1;
    while (open < xml.size() && xml[open] == ' ') ++open;
    if (open >= xml.size() || (xml[open] != '"' && xml[open] != '\'')) break;
    size_t close = xml.find(xml[open], open + 1);
    if (close == std::string_view::npos) break;
    std::string value(xml.substr(open + 1, close - open - 1));
    std::string decoded;
    for (size_t k = 0; k < value.size(); ++k) {
      static const std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool done = false;
      for (const auto& [entity, ch] : kEntities) {
        if (std::string_view(value).substr(k, entity.size()) == entity) {
          decoded += ch;
          k += entity.size() - 1;
          done = true;
          break;
        }
      }
      if (!done) decoded += value[k];
    }
    attrs[name] = decoded;
    i = close + 1;
  }
  end = xml.find('>', i);
  end = end == std::string_view::npos ? xml.size() : end + 1;
  return attrs;
}

std::string Get(const std::map<std::string, std::string>& attrs, const char* name) {
  auto it = attrs.find(name);
  return it == attrs.end() ? std::string() : it->second;
}

// Every start tag named `tag` in `xml`, in order: f(attributes).
template <class F>
void ForEachTag(std::string_view xml, std::string_view tag, F&& f) {
  const std::string open = "<" + std::string(tag);
  for (size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
    size_t after = at + open.size();
    if (after >= xml.size() || !(xml[after] == ' ' || xml[after] == '>' || xml[after] == '/' ||
                                 xml[after] == '\n' || xml[after] == '\r' || xml[after] == '\t'))
      continue;  // a longer name ("<table:table-row")
    size_t end = 0;
    f(TagAttributes(xml, at, end));
  }
}

std::optional<double> Inches(const std::string& length) {
  auto pts = OdsLengthPoints(length);
  if (!pts || *pts < 0 || *pts > 7200) return std::nullopt;
  return *pts / 72.0;
}

// A page layout's properties as a page setup.
PageSetup LayoutOf(const std::map<std::string, std::string>& p) {
  PageSetup page;
  std::string o = Get(p, "style:print-orientation");
  if (o == "landscape") page.orientation = PageSetup::Orientation::Landscape;
  if (o == "portrait") page.orientation = PageSetup::Orientation::Portrait;
  // The margins run to the header and footer, which take no room of the page's own here.
  if (auto v = Inches(Get(p, "fo:margin-left"))) page.leftMargin = *v;
  if (auto v = Inches(Get(p, "fo:margin-right"))) page.rightMargin = *v;
  if (auto v = Inches(Get(p, "fo:margin-top"))) page.topMargin = *v;
  if (auto v = Inches(Get(p, "fo:margin-bottom"))) page.bottomMargin = *v;
  // The paper by its size (A4, Letter, A3, A5, Legal), whichever way round.
  auto w = Inches(Get(p, "fo:page-width")), h = Inches(Get(p, "fo:page-height"));
  if (w && h) {
    double shortSide = std::min(*w, *h) * 25.4, longSide = std::max(*w, *h) * 25.4;
    static const struct {
      double shortMm, longMm;
      int number;
    } kPapers[] = {
        {210, 297, 9}, {215.9, 279.4, 1}, {297, 420, 8}, {148, 210, 11}, {215.9, 355.6, 5}};
    for (const auto& paper : kPapers)
      if (std::fabs(shortSide - paper.shortMm) < 1.5 && std::fabs(longSide - paper.longMm) < 1.5)
        page.paperSize = paper.number;
  }
  std::string scale = Get(p, "style:scale-to");
  if (!scale.empty() && scale.back() == '%') {
    double s = std::strtod(scale.c_str(), nullptr);
    if (s >= 10 && s <= 400) page.scale = static_cast<int>(std::lround(s));
  }
  std::string x = Get(p, "style:scale-to-X"), y = Get(p, "style:scale-to-Y");
  if (!x.empty() || !y.empty()) {
    page.fitToPages = true;
    page.fitWidth = x.empty() ? 0 : std::clamp(std::atoi(x.c_str()), 0, 32767);
    page.fitHeight = y.empty() ? 0 : std::clamp(std::atoi(y.c_str()), 0, 32767);
  } else if (std::string pages = Get(p, "style:scale-to-pages"); !pages.empty()) {
    // A number of pages in all: as many across as it takes, that many down.
    page.fitToPages = true;
    page.fitWidth = 0;
    page.fitHeight = std::clamp(std::atoi(pages.c_str()), 0, 32767);
  }
  std::string centering = Get(p, "style:table-centering");
  page.centerHorizontally = centering == "horizontal" || centering == "both";
  page.centerVertically = centering == "vertical" || centering == "both";
  std::string print = " " + Get(p, "style:print") + " ";
  page.gridlines = print.find(" grid ") != std::string::npos;
  page.headings = print.find(" headers ") != std::string::npos;
  return page;
}

}  // namespace

std::vector<PageSetup> ReadOdsPageSetups(Package& package) {
  std::vector<PageSetup> out;
  const std::string* content = package.Part("content.xml");
  if (!content) return out;
  std::map<std::string, PageSetup> layouts;        // page layout name -> settings
  std::map<std::string, std::string> masters;      // master page -> page layout
  std::map<std::string, std::string> tableStyles;  // table style -> master page
  auto readStyles = [&](std::string_view xml) {
    // A page layout's properties follow its start tag.
    for (size_t at = xml.find("<style:page-layout "); at != std::string_view::npos;
         at = xml.find("<style:page-layout ", at + 1)) {
      size_t end = 0;
      std::string name = Get(TagAttributes(xml, at, end), "style:name");
      size_t props = xml.find("<style:page-layout-properties", end);
      size_t close = xml.find("</style:page-layout>", end);
      if (props == std::string_view::npos || (close != std::string_view::npos && props > close))
        continue;
      layouts[name] = LayoutOf(TagAttributes(xml, props, end));
    }
    ForEachTag(xml, "style:master-page", [&](const auto& a) {
      masters[Get(a, "style:name")] = Get(a, "style:page-layout-name");
    });
    ForEachTag(xml, "style:style", [&](const auto& a) {
      if (Get(a, "style:family") == "table" && a.count("style:master-page-name"))
        tableStyles[Get(a, "style:name")] = Get(a, "style:master-page-name");
    });
  };
  if (const std::string* styles = package.Part("styles.xml")) readStyles(*styles);
  std::string_view xml(*content);
  size_t body = xml.find("<office:body");
  readStyles(xml.substr(0, body));
  if (body == std::string_view::npos) return out;
  ForEachTag(xml.substr(body), "table:table", [&](const auto& a) {
    PageSetup page;
    auto style = tableStyles.find(Get(a, "table:style-name"));
    std::string master = style != tableStyles.end() ? style->second : "Default";
    auto layout = masters.find(master);
    if (layout != masters.end()) {
      auto found = layouts.find(layout->second);
      if (found != layouts.end()) page = found->second;
    }
    // Print ranges: "Sheet1.A1:Sheet1.F20 $Sheet1.$A$30:.$C$40".
    std::string ranges = Get(a, "table:print-ranges");
    size_t start = 0;
    while (start < ranges.size()) {
      size_t end = ranges.find(' ', start);
      if (end == std::string::npos) end = ranges.size();
      if (end > start)
        if (auto a1 = formula::OdfRangeToA1(std::string_view(ranges).substr(start, end - start)))
          for (const Rect& r : PrintNameAreas(*a1)) page.printArea.push_back(r);
      start = end + 1;
    }
    out.push_back(std::move(page));
  });
  return out;
}

}  // namespace sp::io
