// Model packs written from a JSON manifest: the meta record, the listed entries (files, inline
// texts, network weights in raw, packed or compressed form) as a tar archive, optionally as the
// one file of a zip archive.
//
// Manifest:
//   { "name": "M_Pack", "type": "demo", "description": "...",
//     "version": {"major": 1, "minor": 0, "patch": 0, "train_date": "20240101"},
//     "format": "tar" | "zip",
//     "models": [ {"name": "net", "type": 2, "files": ["net"], "version": {...},
//                  "caffe_param": {"input_names": [], "output_layer_names": [],
//                                  "output_specified": true, "output_tensor_names": []},
//                  "knots": [], "values": []} ],
//     "entries": [ {"name": "net/rel.prototxt.bin", "file": "net.bin"},
//                  {"name": "param", "text": "{...}"},
//                  {"name": "net/model.bin",
//                   "weights": {"description": "net.bin", "source": "weights.bin",
//                               "form": "raw" | "packed" | "compressed",
//                               "fraction_length": 10, "max_exp_length": 4}} ] }
// Paths are relative to the manifest's folder. "description" and "source" are binary network
// messages; the source's layers carry the float blobs, matched to the description by name.
#ifndef OV_TOOLS_PACKWRITER_H
#define OV_TOOLS_PACKWRITER_H

#include <string>

namespace caffe {
class NetParameter;
}

namespace packwriter {

// The pack's tar bytes; false with a reason in err.
bool BuildTar(const std::string& manifest_text, const std::string& base_dir, std::string& tar,
              std::string& err);
// Writes the pack (tar, or zip when the manifest says so) to out_path.
bool WritePack(const std::string& manifest_text, const std::string& base_dir,
               const std::string& out_path, std::string& err);

// Pieces of a pack, for writers that build the meta record themselves (the tests' pack builder).
// Names the reader keeps whole and that never leave the pack's own namespace (1 to 99 bytes).
bool ValidEntryName(const std::string& name, std::string& err);
// One ustar entry: header (name cut to its 100-byte field), data, padding to 512 bytes.
void AppendTarEntry(std::string& tar, const std::string& name, const std::string& data);
// The end of the archive: two zero blocks.
void FinishTar(std::string& tar);
// The tar bytes as the one file "pack.tar" of a zip archive (deflate, level 9), in memory.
bool ZipWrap(const std::string& tar, std::string& zip, std::string& err);

// Weights entries from a description and raw weights (layers matched by name).
// Packed: "OVMF", size code 1, flags 2, then one record per description layer, values as
// halves ("BN" layer types as floats).
std::string PackedWeights(const caffe::NetParameter& description,
                          const caffe::NetParameter& weights);
// The weights message with every blob compressed where that is shorter.
std::string CompressedWeights(const caffe::NetParameter& weights, unsigned fraction_length,
                              unsigned max_exp_length);

// Nearest half-precision value (ties to even; overflow to infinity).
unsigned short FloatToHalf(float f);

}  // namespace packwriter

#endif
