// The C entry points over the table compiled into the library.

#include "ResourceTable.h"
#include "resources/resources.h"

extern "C" {

int resources_loadResource(const char* name, char* buffer, int32_t* length) {
    return tk_resources::builtInResources().load(name, buffer, length);
}

int resources_resourceSize(const char* name, int32_t* size) {
    return tk_resources::builtInResources().size(name, size);
}

}  // extern "C"
