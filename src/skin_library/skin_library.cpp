#include "skin_library/skin_library.hpp"

#include "common/fs.hpp"

namespace kestrune {

std::filesystem::path saved_skins_dir() {
    return app_data_dir("kestrune") / "saved_skins";
}
std::filesystem::path skin_library_index_path() {
    return saved_skins_dir() / "skins.json";
}
std::vector<SavedSkinEntry> load_skin_library() {
    return {};
}
Status save_skin_library(const std::vector<SavedSkinEntry>&) {
    return make_error("not available yet");
}
std::optional<SavedSkinEntry> add_saved_skin(const std::string&,
                                             const Bytes&,
                                             bool,
                                             const std::optional<std::string>&,
                                             const std::optional<std::string>&) {
    return std::nullopt;
}
bool delete_saved_skin(const std::string&) {
    return false;
}
bool rename_saved_skin(const std::string&, const std::string&) {
    return false;
}
Result<Bytes> read_saved_skin_file(const std::string&) {
    return make_error("not available yet");
}
std::optional<Bytes> render_skin_preview(const Bytes&, bool) {
    return std::nullopt;
}
std::optional<Bytes> render_cape_preview(const Bytes&) {
    return std::nullopt;
}

}  // namespace kestrune
