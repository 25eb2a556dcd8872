#pragma once
// A base for the SAX handlers of orcus that read the attributes of the element they are at by
// name: an attribute without a namespace prefix by its local name, one with a prefix as
// "prefix:name" (so "r:id" names a relationship, and an extension's attributes never stand in
// for the plain ones).

#include <orcus/sax_parser.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sp::io {

class SaxAttributes {
 public:
  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void attribute(std::string_view, std::string_view) {}
  void attribute(const orcus::sax::parser_attribute& a) {
    attrs_.emplace_back(
        a.ns.empty() ? std::string(a.name) : std::string(a.ns) + ":" + std::string(a.name),
        std::string(a.value));
  }
  // The value of the attribute `name` of the element being started (empty when it has none).
  std::string Take(std::string_view name) const {
    for (const auto& [k, v] : attrs_)
      if (k == name) return v;
    return {};
  }
  bool Has(std::string_view name) const {
    for (const auto& [k, v] : attrs_)
      if (k == name) return true;
    return false;
  }

 protected:
  // Clears the attributes gathered when it goes out of scope, whichever way the handler of the
  // element being started returns.
  struct ClearAttributes {
    SaxAttributes& s;
    ~ClearAttributes() { s.attrs_.clear(); }
  };
  // The attributes gathered for the element being started; the handler clears them once it has
  // read the element.
  std::vector<std::pair<std::string, std::string>> attrs_;
};

}  // namespace sp::io
