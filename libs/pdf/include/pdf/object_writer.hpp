#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <string>

// Turning objects into PDF bytes. Every writer appends to a growable buffer
// and never fails. No white space is written around an object.
namespace varnosta::pdf {

// Appends the PDF text of one object. Stream data is written as stored, with
// /Length set to its byte length in a copy of the stream dictionary.
void write_object(const CosObject& object, ByteBuffer& out);

// write_object of renumber_references(object, map), without the copy: every
// reference is written with its new number and generation 0, or as null
// where the map has no number for it.
void write_object_renumbered(const CosObject& object, const RenumberMap& map, ByteBuffer& out);

// The dictionary form of write_object ("<<", key value pairs, ">>").
void write_dictionary(const CosDictionary& dict, ByteBuffer& out);

// "N G obj\n", the object, "\nendobj\n".
void write_indirect_object(std::uint32_t number, std::uint16_t generation,
                           const CosObject& object, ByteBuffer& out);

// The same, the object written by write_object_renumbered.
void write_indirect_object_renumbered(std::uint32_t number, const CosObject& object,
                                      const RenumberMap& map, ByteBuffer& out);

// The text of a real number as write_object writes it: no exponent ever,
// integral values up to 2147483647 in magnitude as integers, larger integral
// values with a trailing point, everything else in the shortest digits that
// read back as the same value.
std::string format_real(double value);

}  // namespace varnosta::pdf
