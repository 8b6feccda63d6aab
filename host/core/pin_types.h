#pragma once
// Pin datatypes and directions as the stand-in host names them. Both plug-in
// interfaces number them alike (the factory's gmpi::DT_* / DR_* and the
// opcode interface's DT_* / DR_*; each adapter asserts it), so host code that
// serves both families uses these names and never a literal number.
#include <cstdint>

namespace standin {

namespace datatype {
constexpr int32_t List = 0;     // an entry of a list, as its stored value
constexpr int32_t Text = 1;
constexpr int32_t Bool = 4;
constexpr int32_t Audio = 5;
constexpr int32_t Float = 6;
constexpr int32_t Int = 8;
constexpr int32_t Blob = 10;
}  // namespace datatype

namespace direction {
constexpr int32_t In = 0;
constexpr int32_t Out = 1;
constexpr int32_t Setting = 3;  // opcode interface only: a value the module keeps for the GUI
}  // namespace direction

// "list", "text", "bool", "audio", "float", "int", "blob"; "?" for others.
const char* datatypeName(int32_t datatype);
// "in", "out", "setting".
const char* directionName(int32_t direction);

}  // namespace standin
