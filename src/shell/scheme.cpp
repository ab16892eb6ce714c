#include "shell/scheme.h"

#include <string>
#include <utility>

#include "shell/glib_ptr.h"
#include "shell/shell.h"

namespace corvix::shell {

namespace {

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& files = *static_cast<const PageFiles*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = files.serve(path == nullptr ? "/" : path);
  if (!served) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The bytes stay with the served file, which the stream's GBytes frees when WebKit is done.
  auto* file = new ServedFile(std::move(served).value());
  GBytesPtr bytes(g_bytes_new_with_free_func(
      file->bytes.data(), file->bytes.size(),
      [](gpointer p) { delete static_cast<ServedFile*>(p); }, file));
  auto stream = adopt_object(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adopt_object(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), file->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
  // On every file: a worker script gets the policy from its own response, not from the page.
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const PageFiles& files) {
  webkit_web_context_register_uri_scheme(context, kScheme, &answer_request,
                                         const_cast<PageFiles*>(&files), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), kScheme);
}

}  // namespace corvix::shell
