/*
 * Turns a JSON manifest into a model pack. BuildTar fills the meta record, writes it as the first
 * tar entry and then turns each listed entry into bytes from inline text, a file or converted
 * network weights. WritePack stores that tar as it is or passes it through ZipWrap first. Work
 * stops at the first failure, with false and a reason in err, and the tar string may then hold
 * only part of an archive. The tar helpers keep no state of their own: append the entries, then
 * call FinishTar once.
 */
#include "PackWriter.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "BlobCodec.h"
#include "caffe.pb.h"
#include "ov/json.h"
#include "ov_model.pb.h"

namespace packwriter {

namespace {

// False means that the file could not be opened. An empty file is a success and gives an empty
// string.
bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// An absolute path is used unchanged. An empty path stays empty, so opening it fails instead of
// naming the base folder itself.
std::string Join(const std::string& dir, const std::string& path) {
  if (path.empty() || path[0] == '/' || dir.empty()) return path;
  return dir + "/" + path;
}

void SetVersion(ov_model::Version* v, const ov::Json& j) {
  v->set_major(j["major"].int_value());
  v->set_minor(j["minor"].int_value());
  v->set_patch(j["patch"].int_value());
  v->set_train_date(j["train_date"].string_value());
}

// Shifting fixes the byte order as little-endian on every host: 0x0102 is appended as 02 01 00 00.
void PutU32(std::string& s, uint32_t v) {
  for (int k = 0; k < 4; ++k) s += char((v >> (8 * k)) & 0xff);
}

// The first layer with the name wins. The pointer refers into net, so it holds only while net
// lives and is not changed.
const caffe::LayerParameter* FindLayer(const caffe::NetParameter& net, const std::string& name) {
  for (const auto& l : net.layer())
    if (l.name() == name) return &l;
  return nullptr;
}

bool Weights(const ov::Json& spec, const std::string& base_dir, std::string& out,
             std::string& err) {
  std::string desc_bytes, src_bytes;
  if (!ReadWhole(Join(base_dir, spec["description"].string_value()), desc_bytes) ||
      !ReadWhole(Join(base_dir, spec["source"].string_value()), src_bytes)) {
    err = "cannot read the weights' description or source";
    return false;
  }
  caffe::NetParameter description, weights;
  // Both messages must parse whatever the form, although only the packed form goes on to use the
  // description.
  if (!description.ParseFromString(desc_bytes) || !weights.ParseFromString(src_bytes)) {
    err = "weights' description or source is not a network message";
    return false;
  }
  const std::string form = spec["form"].is_string() ? spec["form"].string_value() : "raw";
  if (form == "raw") {
    out = weights.SerializeAsString();
  } else if (form == "packed") {
    out = PackedWeights(description, weights);
  } else if (form == "compressed") {
    const int fl = spec["fraction_length"].is_number() ? spec["fraction_length"].int_value() : 10;
    const int el = spec["max_exp_length"].is_number() ? spec["max_exp_length"].int_value() : 4;
    // A float has 23 fraction bits and 8 exponent bits, which sets the upper limits. The check
    // comes before the casts to unsigned, where a negative number would turn into a huge one.
    if (fl < 1 || fl > 23 || el < 1 || el > 8) {
      err = "fraction_length or max_exp_length out of range";
      return false;
    }
    out = CompressedWeights(weights, unsigned(fl), unsigned(el));
  } else {
    err = "unknown weights form: " + form;
    return false;
  }
  return true;
}

}  // namespace

bool ValidEntryName(const std::string& n, std::string& err) {
  // The limit of 99 leaves at least one zero byte after the name in the header's 100-byte field.
  if (n.empty() || n.size() > 99) {
    err = "entry name must be 1 to 99 bytes: " + n;
    return false;
  }
  // The test of n[0] relies on the empty name having been refused above. "net/../x" is refused,
  // while "net..x" passes because its dots are not a path part of their own.
  if (n.find('\0') != std::string::npos || n[0] == '/' || n.compare(0, 2, "./") == 0 || n == ".." ||
      n.compare(0, 3, "../") == 0 || n.find("/../") != std::string::npos) {
    err = "entry name not allowed: " + n;
    return false;
  }
  return true;
}

void AppendTarEntry(std::string& tar, const std::string& name, const std::string& data) {
  // Starting from zeros leaves unset fields empty and supplies the terminator after each text
  // field, since the copies below write one byte less than the field holds.
  std::string h(512, '\0');
  std::memcpy(&h[0], name.data(), name.size() < 100 ? name.size() : 100);
  std::memcpy(&h[100], "0000644", 7);
  std::memcpy(&h[108], "0000000", 7);
  std::memcpy(&h[116], "0000000", 7);
  char field[16];
  // Sizes are written as eleven octal digits: 1000 bytes become "00000001750".
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(data.size()));
  std::memcpy(&h[124], field, 11);
  // A constant modification time keeps the header the same for the same name and data, whenever
  // the pack is written.
  std::memcpy(&h[136], "00000000000", 11);
  h[156] = '0';
  // The literal is split because "\000" in one piece would be read as a single zero byte. The
  // eight bytes are "ustar", a zero and the version "00".
  std::memcpy(&h[257],
              "ustar\0"
              "00",
              8);
  // The checksum is defined over the header with its own field filled with spaces, so this must
  // follow all other fields. The sum is at most 512 * 255 = 130560, octal 377000, which fits six
  // digits. The copy of seven bytes includes the terminating zero and leaves the last space in
  // place.
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(field, sizeof field, "%06o", sum);
  std::memcpy(&h[148], field, 7);
  tar += h;
  tar += data;
  // The outer modulo keeps data that already ends on a block boundary from gaining an extra block:
  // 1000 bytes get 24 of padding, 1024 and 0 get none.
  tar.append((512 - data.size() % 512) % 512, '\0');
}

void FinishTar(std::string& tar) { tar.append(1024, '\0'); }

bool ZipWrap(const std::string& tar, std::string& zip, std::string& err) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &zerr);
  // On success the archive takes over mem; on failure it is still ours, which is why the error
  // path below frees it.
  zip_t* za = mem ? zip_open_from_source(mem, ZIP_TRUNCATE, &zerr) : nullptr;
  zip_error_fini(&zerr);
  if (!za) {
    if (mem) zip_source_free(mem);
    err = "cannot make a zip archive in memory";
    return false;
  }
  // The extra reference keeps mem alive once zip_close drops the archive's own, so every path from
  // here on must free it once.
  zip_source_keep(mem);  // read back after zip_close
  // The buffer is not copied, so tar has to stay unchanged until zip_close has read and compressed
  // it.
  zip_source_t* src = zip_source_buffer(za, tar.data(), tar.size(), 0);
  const zip_int64_t idx = src ? zip_file_add(za, "pack.tar", src, ZIP_FL_OVERWRITE) : -1;
  if (idx < 0) {
    // The archive owns src only once zip_file_add has succeeded, so after a failed add it is freed
    // here.
    if (src) zip_source_free(src);
    zip_discard(za);
    zip_source_free(mem);
    err = "cannot add the pack to the zip archive";
    return false;
  }
  zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 9);
  // A failed zip_close leaves the archive open, so it still has to be discarded.
  if (zip_close(za) != 0) {
    zip_discard(za);
    zip_source_free(mem);
    err = "cannot finish the zip archive";
    return false;
  }
  zip_stat_t st;
  // The order matters: the size is used only when the stat marks it as valid, and the source is
  // opened last so that it needs closing only when ok is true.
  bool ok =
      zip_source_stat(mem, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(mem) == 0;
  if (ok) {
    zip.assign(size_t(st.size), '\0');
    ok = zip_source_read(mem, zip.empty() ? nullptr : &zip[0], st.size) == zip_int64_t(st.size);
    zip_source_close(mem);
  }
  zip_source_free(mem);
  if (!ok) err = "cannot read the zip archive back";
  return ok;
}

// Splits the float into sign, exponent and fraction and moves the exponent from bias 127 to bias
// 15. For 1.0 the stored exponent 127 becomes 15, and 15 << 10 gives 0x3c00.
unsigned short FloatToHalf(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000u;
  const uint32_t exp = (x >> 23) & 0xffu;
  uint32_t mant = x & 0x7fffffu;
  // Infinity stays infinity. A NaN stays a NaN, but its payload is reduced to the one quiet bit.
  if (exp == 0xff) return (unsigned short)(sign | 0x7c00u | (mant ? 0x200u : 0u));
  const int e = int(exp) - 127 + 15;
  if (e >= 31) return (unsigned short)(sign | 0x7c00u);
  if (e <= 0) {
    // Magnitudes below 2^-25 are less than half of the smallest half-precision step and become a
    // zero of the same sign. This also keeps the shift below at 24 or less.
    if (e < -10) return (unsigned short)sign;
    // Results too small for a normal half have no implied leading one, so it is made explicit and
    // shifted into place. For 2^-24, e is -9 and the shift 23, which gives h = 1.
    mant |= 0x800000u;
    const uint32_t shift = uint32_t(14 - e);
    uint32_t h = mant >> shift;
    const uint32_t rem = mant & ((1u << shift) - 1);
    const uint32_t half = 1u << (shift - 1);
    if (rem > half || (rem == half && (h & 1u))) ++h;
    return (unsigned short)(sign | h);
  }
  uint32_t h = (uint32_t(e) << 10) | (mant >> 13);
  // The 13 dropped bits decide the rounding. 65520 gives h = 0x7bff with a remainder of exactly
  // 0x1000; h is odd, so it rounds up to 0x7c00, which is infinity.
  const uint32_t rem = mant & 0x1fffu;
  if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;  // may carry into the exponent
  return (unsigned short)(sign | h);
}

// Records follow the description's layer order and carry no names, so position alone links a
// record to its layer. Weights layers that the description lacks are left out. Each blob is its
// dimension count, its dimensions and its values: shape {1, 2} with 1.0 and -2.0 ends in the bytes
// 00 3c 00 c0.
std::string PackedWeights(const caffe::NetParameter& description,
                          const caffe::NetParameter& weights) {
  std::string out = "OVMF";
  out += char(1);  // size code: the payload runs to the end of the entry
  out += char(2);  // flags: payload present
  for (const auto& dl : description.layer()) {
    const caffe::LayerParameter* wl = FindLayer(weights, dl.name());
    // This is a case-sensitive search anywhere in the type, so "SyncBN" is stored as floats while
    // "BatchNorm" is stored as halves.
    const bool as_float = dl.type().find("BN") != std::string::npos;
    const int blobs = wl ? wl->blobs_size() : 0;
    // A layer without weights still writes a zero count, as skipping it would shift all later
    // records by one layer.
    PutU32(out, uint32_t(blobs));
    for (int b = 0; b < blobs; ++b) {
      const caffe::BlobProto& blob = wl->blobs(b);
      const int dims = blob.shape().dim_size();
      PutU32(out, uint32_t(dims));
      for (int d = 0; d < dims; ++d) PutU32(out, uint32_t(blob.shape().dim(d)));
      // Without a shape nothing in the record would tell how many values follow, so only the zero
      // dimension count is written.
      if (dims == 0) continue;
      for (float v : blob.data()) {
        if (as_float) {
          uint32_t bits;
          std::memcpy(&bits, &v, 4);
          PutU32(out, bits);
        } else {
          const unsigned short h = FloatToHalf(v);
          out += char(h & 0xff);
          out += char(h >> 8);
        }
      }
    }
  }
  return out;
}

std::string CompressedWeights(const caffe::NetParameter& weights, unsigned fraction_length,
                              unsigned max_exp_length) {
  // The codec works in place, so it gets a copy and the caller's message stays as it was.
  caffe::NetParameter copy(weights);
  protector::BlobCodec::CompressNet(copy, fraction_length, max_exp_length);
  return copy.SerializeAsString();
}

bool BuildTar(const std::string& manifest_text, const std::string& base_dir, std::string& tar,
              std::string& err) {
  const ov::Json m = ov::Json::parse(manifest_text, err);
  // Whether parsing worked is judged only by err being empty, so callers should pass it in empty.
  if (!err.empty()) return false;
  if (!m.is_object()) {
    err = "manifest is not an object";
    return false;
  }
  ov_model::ModelMeta meta;
  meta.set_name(m["name"].string_value());
  meta.set_type(m["type"].string_value());
  if (m["description"].is_string()) meta.set_description(m["description"].string_value());
  SetVersion(meta.mutable_version(), m["version"]);
  for (const ov::Json& jm : m["models"].array_items()) {
    ov_model::ModelFile* f = meta.add_model_files();
    f->set_name(jm["name"].string_value());
    SetVersion(f->mutable_version(), jm["version"]);
    for (const ov::Json& s : jm["files"].array_items()) f->add_files(s.string_value());
    const int type = jm["type"].int_value();
    // The number is checked before the cast, as a protobuf enum field must not be set to a value
    // it does not know.
    if (!ov_model::ModelFile::Type_IsValid(type)) {
      err = "model " + f->name() + " has an unknown type";
      return false;
    }
    f->set_type(ov_model::ModelFile::Type(type));
    if (jm["aux_text"].is_string()) f->set_aux_text(jm["aux_text"].string_value());
    const ov::Json cp = jm["caffe_param"];
    if (cp.is_object()) {
      ov_model::CaffeParam* p = f->mutable_caffe_param();
      for (const ov::Json& s : cp["input_names"].array_items())
        p->add_input_names(s.string_value());
      for (const ov::Json& s : cp["output_layer_names"].array_items())
        p->add_output_layer_names(s.string_value());
      if (cp["output_specified"].is_bool())
        p->set_output_specified(cp["output_specified"].bool_value());
      for (const ov::Json& s : cp["output_tensor_names"].array_items())
        p->add_output_tensor_names(s.string_value());
    }
    // Either array alone is enough to create the parameter message; without both it stays absent.
    if (jm["knots"].is_array() || jm["values"].is_array()) {
      auto* sn = f->mutable_score_normalization_param();
      for (const ov::Json& v : jm["knots"].array_items()) sn->add_knots(float(v.number_value()));
      for (const ov::Json& v : jm["values"].array_items()) sn->add_values(float(v.number_value()));
    }
  }
  tar.clear();
  // Seeding the set with the meta record's name makes a manifest entry of that name fail as a
  // duplicate.
  std::set<std::string> names{"meta.conf.bin"};
  // The partial form skips protobuf's check for required fields, so a meta record with some of
  // them unset is still written.
  AppendTarEntry(tar, "meta.conf.bin", meta.SerializePartialAsString());
  for (const ov::Json& e : m["entries"].array_items()) {
    const std::string name = e["name"].string_value();
    if (!ValidEntryName(name, err)) return false;
    if (!names.insert(name).second) {
      err = "entry listed twice: " + name;
      return false;
    }
    std::string data;
    // When an entry has several sources, text wins over file and file over weights. An empty text
    // is valid and gives an entry without data.
    if (e["text"].is_string()) {
      data = e["text"].string_value();
    } else if (e["file"].is_string()) {
      if (!ReadWhole(Join(base_dir, e["file"].string_value()), data)) {
        err = "cannot read " + e["file"].string_value();
        return false;
      }
    } else if (e["weights"].is_object()) {
      if (!Weights(e["weights"], base_dir, data, err)) return false;
    } else {
      err = "entry " + name + " has no text, file or weights";
      return false;
    }
    AppendTarEntry(tar, name, data);
  }
  FinishTar(tar);
  err.clear();
  return true;
}

bool WritePack(const std::string& manifest_text, const std::string& base_dir,
               const std::string& out_path, std::string& err) {
  std::string tar;
  if (!BuildTar(manifest_text, base_dir, tar, err)) return false;
  std::string perr;
  // The manifest is parsed again only to read its format. perr is not looked at because BuildTar
  // has already accepted the same text.
  const std::string format = ov::Json::parse(manifest_text, perr)["format"].string_value();
  if (format.empty() || format == "tar") {
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(tar.data(), std::streamsize(tar.size()));
    // Flushing here brings out errors from buffered writes while they can still be reported. A
    // failed open is caught here as well, since the stream is then already in a failed state.
    if (!out.flush()) {
      err = "cannot write " + out_path;
      return false;
    }
    return true;
  }
  // An unknown format is refused before out_path is opened, so a file already there keeps its
  // content.
  if (format != "zip") {
    err = "unknown format: " + format;
    return false;
  }
  std::string zip;
  if (!ZipWrap(tar, zip, err)) return false;
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(zip.data(), std::streamsize(zip.size()));
  if (!out.flush()) {
    err = "cannot write " + out_path;
    return false;
  }
  return true;
}

}  // namespace packwriter
