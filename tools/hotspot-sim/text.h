/*
 * text.h - small text helpers of the simulator: case folding, HTML escaping,
 * "{name}" templates, form decoding, and the byte-exact JSON form of
 * recorded texts.
 */
#ifndef HSIM_TEXT_H
#define HSIM_TEXT_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hsim {

std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

/* html_escape - s with & < > " ' as character references. */
std::string html_escape(std::string_view s);
/* xml_escape - the same with the apostrophe as "&apos;", as the library
 * decodes it. */
std::string xml_escape(std::string_view s);

/* fill - the template with every "{name}" of the list replaced by its
 * value; other braces stay as they are. */
using Fields = std::vector<std::pair<std::string, std::string>>;
std::string fill(std::string_view tmpl, const Fields &fields);

/* url_decode - "+" as a space and "%XX" as its byte; a "%" without two
 * hex digits stays. */
std::string url_decode(std::string_view s);

/* form_fields - the fields of an urlencoded text, in order, decoded. */
Fields form_fields(std::string_view text);

/* bytes_to_json_text - the bytes as a UTF-8 string of one character per
 * byte (U+0000 to U+00FF, as Latin-1 reads them), so any bytes survive
 * JSON exactly and a reader maps each character back to its byte. */
std::string bytes_to_json_text(std::string_view bytes);

} // namespace hsim

#endif /* HSIM_TEXT_H */
