/*
 * Turns S3 answers into plain structures, and a list of parts into a request body, with pugixml.
 * The readers share one path: document() parses the body and checks its root element, then
 * child_text() picks out single values, keeping an absent element apart from an empty one. A body
 * of the wrong kind becomes a ParseError, which deserialize_error can turn into the error callers
 * see; error_document gives none instead. No state is shared between calls.
 */
#include <fmt/format.h>

#include <charconv>
#include <pugixml.hpp>
#include <sstream>
#include <zembu_common/data/s3/xml.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::data::s3::xml {

namespace {

/// The document of `body` when it parses and its root element is `root`.
Parsed<pugi::xml_document> document(std::string_view body, std::string_view root) {
  pugi::xml_document doc;
  // load_buffer parses its own copy of the bytes, so the document does not depend on body
  // afterwards. An empty body fails here too, since it has no document element.
  const pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size());
  if (!parsed) {
    return std::unexpected(ParseError{
        fmt::format("{} at offset {}", parsed.description(), static_cast<long long>(parsed.offset))});
  }
  const std::string_view found = doc.document_element().name();
  if (found != root)
    return std::unexpected(ParseError{fmt::format("expected the element {}, found \"{}\"", root, found)});
  return doc;
}

/// The text of child `name`, when there is such a child.
std::optional<std::string> child_text(const pugi::xml_node& node, const char* name) {
  // Takes the first child of that name. An empty element gives an empty string, while a missing
  // one gives none.
  const pugi::xml_node child = node.child(name);
  if (!child) return std::nullopt;
  return std::string(child.child_value());
}

}  // namespace

error::Error deserialize_error(const ParseError& problem, std::string_view body) {
  // The message may quote the answer (an element's name, a size's text) at any length.
  return error::Error::Deserialize{utils::util::cut_text(problem.message), {utils::util::shown_body(body)}};
}

// The parse problem is dropped on purpose: a body that is not an error document is an ordinary
// case here, not a failure to report.
std::optional<ErrorDocument> error_document(std::string_view body) {
  auto doc = document(body, "Error");
  if (!doc) return std::nullopt;
  const pugi::xml_node root = doc->document_element();
  return ErrorDocument{child_text(root, "Code"), child_text(root, "Message")};
}

Parsed<ObjectPage> object_page(std::string_view body) {
  auto doc = document(body, "ListBucketResult");
  if (!doc) return std::unexpected(std::move(doc.error()));
  // Nodes are handles into the document, so doc has to stay alive for as long as root and its
  // children are read.
  const pugi::xml_node root = doc->document_element();
  const bool encoded = child_text(root, "EncodingType") == "url";
  // The text of child `name`, decoded when the answer says its names are encoded.
  const auto name_text = [encoded](const pugi::xml_node& node, const char* name) {
    auto text = child_text(node, name);
    // Only names pass through here; dates, tags, sizes and storage classes are read with
    // child_text as they stand. With encoding on, "a%2Bb+c" becomes "a+b c".
    if (text && encoded) text = utils::util::form_urldecode(*text);
    return text;
  };
  ObjectPage page;
  // A missing IsTruncated compares unequal to "true", so the page then counts as the last one.
  page.truncated = child_text(root, "IsTruncated") == "true";
  page.prefix = name_text(root, "Prefix");
  page.delimiter = name_text(root, "Delimiter");
  page.start_after = name_text(root, "StartAfter");
  page.marker = name_text(root, "Marker");
  page.next_marker = name_text(root, "NextMarker");
  for (const pugi::xml_node common : root.children("CommonPrefixes"))
    if (auto prefix = name_text(common, "Prefix")) page.common_prefixes.push_back(std::move(*prefix));
  for (const pugi::xml_node entry : root.children("Contents")) {
    model::object::S3ListedObject listed{name_text(entry, "Key"), child_text(entry, "LastModified"),
                                         child_text(entry, "ETag"), std::nullopt,
                                         child_text(entry, "StorageClass")};
    if (const auto size = child_text(entry, "Size")) {
      std::uint64_t value = 0;
      // The whole text must be one number that fits 64 bits. "12" passes; "12x" stops early, and
      // an empty text, "-1" or a value too large gives an error code. One bad Size refuses the
      // whole page, while a missing Size just leaves the field empty.
      const auto [end, problem] = std::from_chars(size->data(), size->data() + size->size(), value);
      if (problem != std::errc() || end != size->data() + size->size())
        return std::unexpected(ParseError{fmt::format("invalid Size \"{}\"", *size)});
      listed.size = value;
    }
    page.objects.push_back(std::move(listed));
  }
  return page;
}

Parsed<std::vector<model::bucket::S3ListedBucket>> buckets(std::string_view body) {
  auto doc = document(body, "ListAllMyBucketsResult");
  if (!doc) return std::unexpected(std::move(doc.error()));
  std::vector<model::bucket::S3ListedBucket> out;
  // A missing Buckets element yields a null node without children, so the result is an empty list
  // and not an error.
  for (const pugi::xml_node bucket : doc->document_element().child("Buckets").children("Bucket"))
    out.push_back({child_text(bucket, "Name"), child_text(bucket, "CreationDate")});
  return out;
}

// There are two levels of absence: a ParseError when the body is not this kind of answer, and an
// empty optional when it is but has no UploadId.
Parsed<std::optional<std::string>> upload_id(std::string_view body) {
  auto doc = document(body, "InitiateMultipartUploadResult");
  if (!doc) return std::unexpected(std::move(doc.error()));
  return child_text(doc->document_element(), "UploadId");
}

// The caller names the root because several operations answer with an ETag under different root
// elements.
Parsed<std::optional<std::string>> e_tag(std::string_view body, std::string_view root) {
  auto doc = document(body, root);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return child_text(doc->document_element(), "ETag");
}

std::string complete_multipart_upload(std::span<const CompletedPart> parts) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("CompleteMultipartUpload");
  root.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
  for (const CompletedPart& part : parts) {
    pugi::xml_node node = root.append_child("Part");
    // The quotes are added here, so the tag text must come without them: abc is sent as "abc". A
    // part without a tag gets no ETag element at all.
    if (part.e_tag) node.append_child("ETag").text() = fmt::format("\"{}\"", *part.e_tag).c_str();
    node.append_child("PartNumber").text() = part.number;
  }
  std::ostringstream out;
  // The raw format writes no indentation or line breaks between elements.
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

}  // namespace zembu_common::data::s3::xml
