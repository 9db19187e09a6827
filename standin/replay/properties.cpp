// Reading the header's property lists.
#include "standin/replay/properties.h"

#include <fmt/format.h>

namespace standin::replay {

namespace {

// Recorded matches nest four deep (PlayerStats > PlayerID > NpId > Handle);
// a bound keeps a damaged file from exhausting the stack.
constexpr int kDeepestList = 16;
// Each type's size field: not to be trusted, so skipped.
constexpr std::size_t kSizeField = 8;
// The least an array element takes: an empty list, the text "None".
constexpr std::size_t kSmallestList = 9;

// Parses property lists by recursion: readList() takes names, types and values until the name
// "None", and readValue() calls it again, one level deeper, for array elements and struct fields.
// The type name alone decides how a value's bytes are read. The lookups at the end find an entry
// by name and check its type, so an absent entry gives an empty result and a wrongly typed one a
// ReadFault.
PropertyList readList(ByteReader& reader, int depth);

ByteValue readByteValue(ByteReader& reader) {
    ByteValue value;
    // The kind decides what follows: a single byte after "None", a second text after anything
    // else. The member not read keeps its default.
    value.kind = reader.text("a ByteProperty's kind");
    if (value.kind == "None")
        value.byte = reader.byte("a ByteProperty's byte");
    else
        value.text = reader.text("a ByteProperty's value");
    return value;
}

PropertyValue readValue(ByteReader& reader, std::string_view type, int depth) {
    using namespace std::string_view_literals;
    if (type == "IntProperty"sv) return reader.i32("an IntProperty");
    if (type == "FloatProperty"sv) return reader.f32("a FloatProperty");
    if (type == "QWordProperty"sv) return reader.u64("a QWordProperty");
    // Only the byte 1 is true; any other value reads as false.
    if (type == "BoolProperty"sv) return PropertyValue(std::in_place_type<bool>, reader.byte("a BoolProperty") == 1);
    if (type == "StrProperty"sv || type == "NameProperty"sv) return reader.text(type == "StrProperty"sv ? "a StrProperty" : "a NameProperty");
    if (type == "ByteProperty"sv) return readByteValue(reader);
    if (type == "ArrayProperty"sv) {
        std::vector<PropertyList> elements;
        // Each element takes at least 9 bytes, a 4-byte length and "None" with its NUL, so 90
        // bytes left allow at most 10 elements.
        const std::size_t count = reader.count("an ArrayProperty's count", kSmallestList);
        for (std::size_t i = 0; i < count; ++i) elements.push_back(readList(reader, depth + 1));
        return elements;
    }
    if (type == "StructProperty"sv) {
        StructValue value;
        value.structName = reader.text("a StructProperty's name");
        value.fields = readList(reader, depth + 1);
        return value;
    }
    // fail() does not return, so no value is needed here. Without a known type there is no telling
    // how to read the value, and the list cannot go on.
    reader.fail("unknown property type " + quoted(type));
}

PropertyList readList(ByteReader& reader, int depth) {
    // The header's own list is at depth 0, so depth 16 is still read and 17 is refused before any
    // of its bytes are.
    if (depth > kDeepestList) reader.fail(fmt::format("properties nested more than {} deep", kDeepestList));
    PropertyList list;
    for (;;) {
        std::string name = reader.text("a property's name");
        // The closing "None" stands alone, with no type, size or value after it, so the reader is
        // left right behind the list.
        if (name == "None") return list;
        std::string type = reader.text("a property's type");
        reader.skip(kSizeField, "a property's size");
        PropertyValue value = readValue(reader, type, depth);
        list.entries.push_back({std::move(name), std::move(type), std::move(value)});
    }
}

template <class T>
const T* typed(const PropertyList& list, const std::string& name, const char* type) {
    const Property* property = list.find(name);
    if (!property) return nullptr;
    const T* value = std::get_if<T>(&property->value);
    // The type text is compared as well, because StrProperty and NameProperty both hold a
    // std::string and the variant cannot tell them apart.
    if (!value || property->type != type)
        throw ReadFault(fmt::format("property {} has the type {}, not {}", name, property->type, type));
    return value;
}

}  // namespace

// A linear search, so the first of several equal names wins. The pointer leads into entries and
// holds only while that vector is unchanged.
const Property* PropertyList::find(const std::string& name) const {
    for (const Property& entry : entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

PropertyList readPropertyList(ByteReader& reader) { return readList(reader, 0); }

std::optional<std::int32_t> intProperty(const PropertyList& list, const std::string& name) {
    if (const auto* value = typed<std::int32_t>(list, name, "IntProperty")) return *value;
    return std::nullopt;
}

std::optional<bool> boolProperty(const PropertyList& list, const std::string& name) {
    if (const auto* value = typed<bool>(list, name, "BoolProperty")) return *value;
    return std::nullopt;
}

std::optional<std::string> textProperty(const PropertyList& list, const std::string& name) {
    const Property* property = list.find(name);
    // NameProperty is accepted here as text too; readValue() stores a string for it, so the get
    // matches. Other types go on to typed(), which faults on anything but StrProperty.
    if (property && property->type == "NameProperty") return std::get<std::string>(property->value);
    if (const auto* value = typed<std::string>(list, name, "StrProperty")) return *value;
    return std::nullopt;
}

// Points into the list instead of copying, so the list must outlive the result; nullptr means the
// entry is absent, while an empty array gives a valid pointer.
const std::vector<PropertyList>* arrayProperty(const PropertyList& list, const std::string& name) {
    return typed<std::vector<PropertyList>>(list, name, "ArrayProperty");
}

}  // namespace standin::replay
