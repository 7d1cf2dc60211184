// Redirect chains for the clients' redirect limit and reference resolution, and a redirect to
// any address for the https-only rule.
#include "tools/dev_server/redirect_routes.hpp"

namespace korvalis::dev {

void add_redirect_routes(httplib::Server& server, const std::string& final_path) {
  server.Get(R"(/redirect/(\d+))",
             [final_path](const httplib::Request& request, httplib::Response& response) {
               const int left = std::stoi(request.matches[1]);
               if (left <= 0) {
                 response.status = 404;
                 return;
               }
               const std::string next = std::to_string(left - 1);
               // Every other hop is relative to /redirect/N, which resolves to /redirect/N-1.
               const std::string location =
                   left == 1 ? final_path : (left % 2 == 0 ? next : "/redirect/" + next);
               response.set_redirect(location, left % 2 == 0 ? 302 : 307);
             });
  server.Get("/redirect-to", [](const httplib::Request& request, httplib::Response& response) {
    response.set_redirect(request.get_param_value("location"), 302);
  });
}

}  // namespace korvalis::dev
