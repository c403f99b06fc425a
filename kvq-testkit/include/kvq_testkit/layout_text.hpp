#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

// Texts of layout scripts and control templates, written as the title's
// files lay them out.
namespace kvq_testkit::layout_text {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct LayElement {
  std::string id;   // the class name
  KeyValues props;  // written in order after the id
};

// One "[element.N]" section per element, then "id=" and its lines.
std::string lay_script(std::span<const LayElement> elements);

struct TemplatePart {
  std::string name;  // section "[part.name]"
  std::string kind;  // its "id": data, rect, shape, localizedtext, text
  KeyValues props;
};

struct TemplateText {
  std::string id;
  std::vector<std::string> parts;  // the default part list
  std::vector<std::pair<std::string, std::vector<std::string>>> states;
  KeyValues control;  // further "[control]" keys, such as size.value
  std::vector<TemplatePart> part_defs;
};

std::string control_template_text(const TemplateText& t);

}  // namespace kvq_testkit::layout_text
