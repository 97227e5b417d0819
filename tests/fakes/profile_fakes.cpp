/*
 * Serves profile, name and uuid lookups and skin, helm and avatar images from local fake servers,
 * driven by two maps between bare uuids and names. add_player fills both maps under mutex_, and
 * the lookup routes read them under the same lock on each request, so players added after
 * construction are found at once. Profile and change routes go through authorised, which wraps a
 * fixed reply in a bearer token check; endpoints() writes these origins into a given set.
 */
#include "fakes/profile_fakes.hpp"

#include <nlohmann/json.hpp>

namespace kestrune::fakes {

namespace {

std::string without_dashes(std::string uuid) {
    // Uuids are keyed without dashes, so the dashed and bare forms of one uuid land on the same
    // key.
    std::erase(uuid, '-');
    return uuid;
}

// The rest of the path after `prefix` up to `suffix` ("" when it does not end so).
std::string segment(const std::string& path, const std::string& prefix, const std::string& suffix = "") {
    // The prefix itself is not checked, as every caller is an on_prefix route for it. Example:
    // "/helm/Steve/32.png" with prefix "/helm/" and suffix "/32.png" gives "Steve";
    // "/helm/Steve/64.png" gives an empty string.
    if (path.size() < prefix.size() + suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix))
        return {};
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

Reply png_reply(const std::string& tag) {
    // The content type is set after Reply::bytes has built the reply, so image/png replaces
    // whatever it chose.
    Reply reply = Reply::bytes(fake_png(tag));
    reply.content_type = "image/png";
    return reply;
}

}  // namespace

// A transparent 64 x 64 PNG: the picture a skin service sends, so the
// launcher takes it as a skin.
const std::string BLANK_SKIN_PNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x40\x00\x00\x00\x40"
    "\x08\x06\x00\x00\x00\xaa\x69\x71\xde\x00\x00\x00\x27\x49\x44\x41\x54\x78\xda\xed\xc1\x01\x0d\x00"
    "\x00\x00\xc2\xa0\xf7\x4f\x6d\x0e\x37\xa0\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x80\x77\x03\x40\x40\x00\x01\xaf\x7a\x0e\xe8\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    96);

std::string fake_png(const std::string& tag) {
    // Decoders stop at the image's end: the tag after it tells answers apart.
    return BLANK_SKIN_PNG + tag;
}

ProfileFakes::ProfileFakes() {
    set_profile_answer(
        Reply::json(R"({"id":"0123456789abcdef0123456789abcdef","name":"Steve","skins":[],"capes":[)"
                    R"({"id":"cape-1","state":"ACTIVE","url":"http://127.0.0.1:1/cape-1.png","alias":"One"},)"
                    R"({"id":"cape-2","state":"INACTIVE","url":"http://127.0.0.1:1/cape-2.png"}]})"));
    authorised("POST", "/minecraft/profile/skins", Reply::json("{}"));
    authorised("DELETE", "/minecraft/profile/skins/active", Reply::json("{}"));
    authorised("PUT", "/minecraft/profile/capes/active", Reply::json("{}"));
    authorised("DELETE", "/minecraft/profile/capes/active", Reply::json("{}"));

    session.on_prefix("GET", "/session/minecraft/profile/", [this](const RecordedRequest& r) {
        std::lock_guard<std::mutex> guard(mutex_);
        // The path segment is looked up as it is, so only a bare uuid is found; the answer echoes
        // the stored bare key.
        auto it = names_by_bare_uuid_.find(segment(r.path, "/session/minecraft/profile/"));
        if (it == names_by_bare_uuid_.end())
            return Reply::not_found();
        return Reply::json(nlohmann::json{{"id", it->first}, {"name", it->second}}.dump());
    });
    name_lookup.on_prefix("GET", "/users/profiles/minecraft/", [this](const RecordedRequest& r) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string name = segment(r.path, "/users/profiles/minecraft/");
        // The name segment must equal a name given to add_player exactly, since it is a plain map
        // key.
        auto it = bare_uuids_by_name_.find(name);
        if (it == bare_uuids_by_name_.end())
            return Reply::json(R"({"errorMessage":"Couldn't find any profile with that name"})", 404);
        return Reply::json(nlohmann::json{{"id", it->second}, {"name", name}}.dump());
    });
    skins.on_prefix("GET", "/skin/", [this](const RecordedRequest& r) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string name = segment(r.path, "/skin/");
        return bare_uuids_by_name_.count(name) ? png_reply("skin:" + name) : Reply::not_found();
    });
    skins.on_prefix("GET", "/helm/", [this](const RecordedRequest& r) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string name = segment(r.path, "/helm/", "/32.png");
        return bare_uuids_by_name_.count(name) ? png_reply("helm:" + name) : Reply::not_found();
    });
    avatars.on_prefix("GET", "/avatar/", [this](const RecordedRequest& r) {
        std::lock_guard<std::mutex> guard(mutex_);
        // A path that does not end in "/32" yields an empty key.
        std::string bare = segment(r.path, "/avatar/", "/32");
        return names_by_bare_uuid_.count(bare) ? png_reply("avatar:" + bare) : Reply::not_found();
    });
}

void ProfileFakes::add_player(const std::string& uuid, const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    names_by_bare_uuid_[without_dashes(uuid)] = name;
    // Both maps store the uuid without dashes, so the name lookup also answers with a bare uuid.
    bare_uuids_by_name_[name] = without_dashes(uuid);
}

void ProfileFakes::set_profile_answer(Reply reply) {
    // Goes through authorised, so the new reply is also guarded by PROFILE_TOKEN.
    authorised("GET", "/minecraft/profile", std::move(reply));
}

void ProfileFakes::authorised(const std::string& method, const std::string& path, Reply reply) {
    // The reply is moved into the handler once and copied out on each request. Any Authorization
    // value other than exactly "Bearer " plus PROFILE_TOKEN gets the 401.
    game.on(method, path, [reply = std::move(reply)](const RecordedRequest& r) {
        if (r.header("authorization") != std::string("Bearer ") + PROFILE_TOKEN)
            return Reply::json(R"({"error":"UNAUTHORIZED"})", 401);
        return reply;
    });
}

net::Endpoints ProfileFakes::endpoints(net::Endpoints base) const {
    // Only these five fields change. Passing MicrosoftFakes::endpoints() as base keeps its sign-in
    // origins but replaces its game_services with this fake's.
    base.game_services = game.origin();
    base.session_server = session.origin();
    base.name_lookup = name_lookup.origin();
    base.skins = skins.origin();
    base.avatars = avatars.origin();
    return base;
}

}  // namespace kestrune::fakes
