/*
 * Turns datatype and direction numbers into the short names the host prints.
 */
#include "host/core/pin_types.h"

namespace standin {

const char* datatypeName(int32_t type) {
    switch (type) {
        case datatype::List: return "list";
        case datatype::Text: return "text";
        case datatype::Bool: return "bool";
        case datatype::Audio: return "audio";
        case datatype::Float: return "float";
        case datatype::Int: return "int";
        case datatype::Blob: return "blob";
        default: return "?";
    }
}

const char* directionName(int32_t dir) {
    // Any direction other than Out or Setting, unknown values included, reads as "in".
    return dir == direction::Out ? "out" : dir == direction::Setting ? "setting" : "in";
}

}  // namespace standin
