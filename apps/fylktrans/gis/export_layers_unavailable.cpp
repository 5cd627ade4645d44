// export-layers in a converter built without GDAL: one message, exit 2.
#include <cstdio>

#include "export_layers.hpp"

namespace fylktrans {

int export_layers(const std::vector<std::string>&, const std::string&, bool) {
  std::fprintf(stderr,
               "fylktrans: export-layers is not available: this fylktrans was built without "
               "GDAL (Debian libgdal-dev)\n");
  return 2;
}

}  // namespace fylktrans
