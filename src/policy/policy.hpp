// The maker's policy versions and the user's data export. The versions of
// the privacy policy and the terms of service decide whether the user is
// asked to accept them again; the export fetches what the maker stores about
// the user and saves it where the user says. Both block; the export also
// waits for the user's save dialog, so it runs in a Blocking job.
//
// Index:
//   policy versions   PolicyDocument, parse_policy_version, fetch_policy_version
//   data export       DataExportOptions, data_export_body, export_file_text, export_user_data
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/endpoints.hpp"
#include "platform/file_dialog.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// Policy versions

enum class PolicyDocument { Privacy, Terms };

inline constexpr std::chrono::seconds POLICY_VERSION_TIMEOUT{5};

// "/privacy_version.txt" or "/tos_version.txt" on the maker's web site.
std::string_view policy_version_path(PolicyDocument document);

// Blanks around, then one optional "+" or "-" and decimal digits only, within
// a signed 32-bit number; anything else is nothing.
std::optional<std::int32_t> parse_policy_version(std::string_view body);

// The version whatever the status; the client's text when nothing came back,
// "Invalid format" for a body that is not a version.
Result<std::int32_t> fetch_policy_version(PolicyDocument document, const net::Endpoints& endpoints);

// ---------------------------------------------------------------------------
// Data export

struct DataExportOptions {
    bool cosmetics = false;
    bool social = false;
    bool telemetry = false;
};

inline constexpr std::string_view DATA_EXPORT_FILE_NAME = "kestrune_data_export.json";

// {"options":{"cosmetics":..,"social":..,"telemetry":..},"token":..,"uuid":..}, compact.
std::string data_export_body(const std::string& uuid, const std::string& token, const DataExportOptions& options);

inline constexpr std::string_view DATA_EXPORT_PATH = "/api/export-data";
// The export has no time limit of its own: a large one may take long. It ends
// when nothing arrives for this long, or when it grows past the cap.
inline constexpr std::chrono::seconds DATA_EXPORT_STALL{30};
inline constexpr std::size_t DATA_EXPORT_MAX_BYTES = 64 * 1024 * 1024;
// Deeper JSON is not saved: no reader of the file should have to follow it.
inline constexpr std::size_t DATA_EXPORT_MAX_DEPTH = 512;
// Indents grow with the depth: a 1 MB answer nested 500 deep prints to about
// 500 MB. A printed form larger than this many times the answer, or than the
// free space where it goes, is not written: the answer is saved as it came.
inline constexpr std::uint64_t DATA_EXPORT_MAX_PRINTED_RATIO = 8;

// What is saved: a JSON answer pretty-printed with two-space indents (its
// members in the order they came) when that form stays within
// DATA_EXPORT_MAX_PRINTED_RATIO times the answer, anything else byte for
// byte; an error for an answer nested deeper than DATA_EXPORT_MAX_DEPTH. The
// export itself works on files with the functions below; this is their
// result for a text in memory.
Result<std::string> export_file_text(const std::string& body);

// The answer is read from the file's start in small chunks and never held
// whole. An error for nesting deeper than DATA_EXPORT_MAX_DEPTH, brackets
// inside texts aside, whether the answer is JSON or not.
Status check_export_depth(std::FILE* answer);
// Takes the printed form a piece at a time; false refuses the piece and
// ends the printing.
using PrintedSink = std::function<bool(std::string_view)>;
// Writes the pretty-printed form of a JSON answer to `out`. False when the
// answer is not JSON, or `out` refused a piece: what `out` got is then of no use.
bool pretty_print_json(std::FILE* answer, const PrintedSink& out);
// The size of that form, counted without keeping any of it; the counting
// stops soon after `bound` is passed, and the number is then above `bound`.
// Nothing when the answer is not JSON.
std::optional<std::uint64_t> pretty_printed_size(std::FILE* answer, std::uint64_t bound);

// POST <api>/api/export-data, then the save dialog through `choose_file`.
// Nothing after a save or a cancel; `failure_text` when the export could not
// be fetched (no dialog is shown then); the reason when the answer cannot be
// saved as it is; a text naming the file and the
// system's error when it could not be saved, or the dialog's error when no
// dialog could be shown.
std::optional<std::string> export_user_data(const std::string& uuid,
                                            const std::string& token,
                                            const std::string& failure_text,
                                            const DataExportOptions& options,
                                            const net::Endpoints& endpoints,
                                            const FileChooser& choose_file);

}  // namespace kestrune
