/*
 * Splits an area string into type letter and path; a host path is kept whole under the default
 * type.
 */
#include "msgbase/area_spec.h"

namespace msgbase {

AreaSpec ParseAreaSpec(std::string_view spec) {
  AreaSpec area;
  if (spec.empty()) return area;
  area.type = spec[0];
  area.path = std::string(spec.substr(1));
  return area;
}

AreaSpec HostArea(std::string_view path) {
  AreaSpec area;
  area.path = std::string(path);
  area.form = AreaSpec::PathForm::kHost;
  return area;
}

}  // namespace msgbase
