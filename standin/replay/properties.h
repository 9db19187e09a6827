// The header's properties: a list of named, typed values ended by the name
// "None", where arrays and structs hold lists of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "standin/replay/byte_reader.h"

namespace standin::replay {

struct Property;

struct PropertyList {
    std::vector<Property> entries;
    // The first entry named `name`, or nullptr.
    const Property* find(const std::string& name) const;
};

struct StructValue {
    std::string structName;
    PropertyList fields;
};

// ByteProperty: the enumeration's value text ("OnlinePlatform_Steam"), or,
// when its kind is None, the byte.
struct ByteValue {
    std::string kind;
    std::string text;
    std::uint8_t byte = 0;
};

using PropertyValue = std::variant<std::int32_t, float, std::uint64_t, bool, std::string, ByteValue,
                                   std::vector<PropertyList>, StructValue>;

struct Property {
    std::string name;
    std::string type;  // IntProperty, ArrayProperty, ...
    PropertyValue value;
};

// Reads one list up to and with its "None". An unknown type name, or lists
// nested deeper than any recorded match nests them, is a fault.
PropertyList readPropertyList(ByteReader& reader);

// The value of `list`'s entry `name` as T, nullopt when absent; a fault
// when the entry is there with another type.
std::optional<std::int32_t> intProperty(const PropertyList& list, const std::string& name);
std::optional<bool> boolProperty(const PropertyList& list, const std::string& name);
std::optional<std::string> textProperty(const PropertyList& list, const std::string& name);
const std::vector<PropertyList>* arrayProperty(const PropertyList& list, const std::string& name);

}  // namespace standin::replay
