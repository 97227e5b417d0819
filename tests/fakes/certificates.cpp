/*
 * Builds a fresh two-level chain on each call: a self-signed authority certificate, then a server
 * certificate that names the authority as issuer and is signed with its key. Keys and certificates
 * are held in unique_ptr aliases that free them on every exit, thrown errors included. Only PEM
 * text leaves the file, and the authority's private key is dropped once the server certificate is
 * signed.
 */
#include "fakes/certificates.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace kestrune::fakes {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Parses the extension from OpenSSL's config-string form, with issuer and subject set in the
// context, and appends it at the end of the list; the local copy is then freed because
// X509_add_ext keeps its own.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("cannot build a certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A null issuer makes a self-signed CA; otherwise this is an end-entity server certificate.
// Version value 2 means X.509 v3. Validity starts an hour back and ends a day ahead, so small
// clock skew does not reject it.
CertPtr make_certificate(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* common_name, long serial) {
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509* authority = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(authority));
    if (!issuer) {
        add_extension(cert.get(), authority, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), authority, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert.get(), authority, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), authority, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(cert.get(), authority, NID_ext_key_usage, "serverAuth");
    }
    if (!X509_sign(cert.get(), signer, EVP_sha256()))
        throw std::runtime_error("cannot sign a certificate");
    return cert;
}

// The data pointer belongs to the BIO, so the text is copied out before the BIO is freed.
std::string cert_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string key_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase, so the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace

Certificates make_certificates() {
    KeyPtr ca_key(EVP_EC_gen("P-256"));
    KeyPtr server_key(EVP_EC_gen("P-256"));
    if (!ca_key || !server_key)
        throw std::runtime_error("cannot make a key");
    CertPtr ca = make_certificate(ca_key.get(), ca_key.get(), nullptr, "Kestrune Test Authority", 1);
    CertPtr server = make_certificate(server_key.get(), ca_key.get(), ca.get(), "127.0.0.1", 2);
    return {cert_pem(ca.get()), cert_pem(server.get()), key_pem(server_key.get())};
}

}  // namespace kestrune::fakes
