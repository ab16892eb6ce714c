// The pure parts of running llama-server: deadline, finding the program, the child's command and
// PATH, the port tables, texts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/llama_server.h"
#include "engine/loopback_ports.h"
#include "engine/server_command.h"
#include "engine/server_key.h"
#include "engine/server_program.h"
#include "llama_test_support.h"

namespace corvix::engine {
namespace {

using testing::TempDir;
using testing::write_file;
using testing::write_sparse_file;
namespace fs = std::filesystem;

// The expected seconds are 45 plus 12 for every gigabyte begun, capped at 300. For example,
// 4,700,000,000 bytes begin 5 gigabytes, so 45 + 60 = 105. 21,000,000,000 bytes give 45 + 252 =
// 297, and one byte more begins a 22nd gigabyte, 309, which the cap holds at 300.
TEST(StartupTimeout, GrowsTwelveSecondsPerStartedGigabyteUpToFiveMinutes) {
  struct Case {
    std::uint64_t bytes;
    std::uint64_t seconds;
  };
  // Rows sit on each side of a boundary: 1,000,000,000 bytes is exactly one gigabyte and still
  // gives 57, while one byte more begins the second.
  const Case cases[] = {{0, 45},
                        {1, 57},
                        {1'000'000'000, 57},
                        {1'000'000'001, 69},
                        {4'700'000'000, 105},
                        {21'000'000'000, 297},
                        {21'000'000'001, 300},
                        {80'000'000'000, 300}};
  // One folder serves every row, and naming each model by its byte count keeps the files apart.
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path model = dir.path() / (std::to_string(c.bytes) + ".gguf");
    // The timeout here depends only on the file's length, so a file of that many bytes is all each
    // row needs.
    write_sparse_file(model, c.bytes);
    const StartupTimeout timeout = startup_timeout(model);
    EXPECT_EQ(timeout.seconds, c.seconds) << c.bytes;
    // This is asserted rather than expected because the next line dereferences the size.
    ASSERT_TRUE(timeout.size_gb) << c.bytes;
    // The size is in decimal gigabytes, bytes divided by 1e9, so 4,700,000,000 reads as 4.7.
    EXPECT_DOUBLE_EQ(*timeout.size_gb, static_cast<double>(c.bytes) / 1e9);
  }
}

// Without a readable size the timeout is a flat 120 seconds rather than the 45-second base, and
// size_gb stays empty.
TEST(StartupTimeout, UnreadableModelGivesTwoMinutesAndNoSize) {
  TempDir dir;
  EXPECT_EQ(startup_timeout(dir.path() / "missing.gguf"), (StartupTimeout{120, std::nullopt}));
  // Links are followed: a dangling link has no size either.
  fs::create_symlink(dir.path() / "gone.gguf", dir.path() / "link.gguf");
  EXPECT_EQ(startup_timeout(dir.path() / "link.gguf"), (StartupTimeout{120, std::nullopt}));
}

// A direct child of the folder beats one inside a subfolder (c), and a match two levels down is
// not seen (b). An entry that is itself a folder does not count (d), and a linked subfolder is
// entered (f). A missing folder, or a file in place of the folder, gives nothing.
TEST(FindInDir, LooksInTheFolderThenExactlyOneLevelDown) {
  TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "a" / "x" / "llama-server");        // one level down in a/
  write_file(root / "b" / "x" / "y" / "llama-server");  // two levels down in b/
  write_file(root / "c" / "llama-server");              // directly in c/
  write_file(root / "c" / "sub" / "llama-server");      // and below it
  fs::create_directories(root / "d" / "llama-server");  // a folder by that name
  write_file(root / "e" / "target" / "llama-server");
  fs::create_directories(root / "f");
  fs::create_directory_symlink(root / "e" / "target", root / "f" / "linked");  // links followed

  EXPECT_EQ(find_in_dir(root / "a", "llama-server"), root / "a" / "x" / "llama-server");
  EXPECT_EQ(find_in_dir(root / "b", "llama-server"), std::nullopt);
  EXPECT_EQ(find_in_dir(root / "c", "llama-server"), root / "c" / "llama-server");
  EXPECT_EQ(find_in_dir(root / "d", "llama-server"), std::nullopt);
  EXPECT_EQ(find_in_dir(root / "f", "llama-server"), root / "f" / "linked" / "llama-server");
  EXPECT_EQ(find_in_dir(root / "missing", "llama-server"), std::nullopt);
  EXPECT_EQ(find_in_dir(root / "c" / "llama-server", "llama-server"), std::nullopt);  // a file
}

// Which subfolder wins follows the filesystem's listing order, not the names' order, so the test
// reads that order the same way instead of assuming one.
TEST(FindInDir, AmongSubfoldersTheFirstInListingOrderWins) {
  TempDir dir;
  for (const char* name : {"uno", "dos", "tres"}) write_file(dir.path() / name / "llama-server");
  fs::path first_listed;
  // The first entry directory_iterator yields is the one find_in_dir is expected to pick.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    first_listed = entry.path();
    break;
  }
  EXPECT_EQ(find_in_dir(dir.path(), "llama-server"), first_listed / "llama-server");
}

// Candidates are tried in the given order, and the first that resolves to a regular file is
// returned as given, link path included. Folders, missing paths and dangling links are passed
// over, and an empty list gives nothing.
TEST(FirstExistingFile, TakesTheFirstRegularFileFollowingLinks) {
  TempDir dir;
  const fs::path file = dir.path() / "file";
  const fs::path folder = dir.path() / "folder";
  const fs::path link = dir.path() / "link";
  const fs::path dangling = dir.path() / "dangling";
  write_file(file);
  fs::create_directories(folder);
  fs::create_symlink(file, link);
  fs::create_symlink(dir.path() / "nothing", dangling);

  EXPECT_EQ(first_existing_file({}), std::nullopt);
  EXPECT_EQ(first_existing_file({dir.path() / "missing", folder, dangling}), std::nullopt);
  // The link comes before the file it points at, so the link's own path is returned, not its
  // target.
  EXPECT_EQ(first_existing_file({dir.path() / "missing", folder, link, file}), link);
  // Order alone decides: the file is listed first, so it wins over the link to it.
  EXPECT_EQ(first_existing_file({file, link}), file);
}

// The fixture's folders sit under one temporary root, and the development tree's name holds a
// space so paths with spaces are exercised too.
class LocateSidecar : public ::testing::Test {
 protected:
  // <root>/app/res and <root>/app/exe/dir, so that the executable's grandparent is <root>/app.
  fs::path root() const { return dir_.path(); }
  fs::path res() const { return root() / "app" / "res"; }
  fs::path exe() const { return root() / "app" / "exe" / "dir"; }
  fs::path dev() const { return root() / "source tree"; }
  // AppFolders takes the resource folder first and the executable's folder second, the order
  // locate_sidecar receives them in.
  AppFolders folders() const { return {res(), exe()}; }
  // Development search is on and points at the source tree; release behaviour is tested with a
  // DevSearch whose flag is false.
  DevSearch dev_search() const { return {true, dev()}; }
  Result<fs::path> locate() const { return locate_sidecar(folders(), dev_search()); }

  TempDir dir_;
};

// The rows run from the last place searched to the first, so each newly written program is
// searched before every earlier one and must be the one returned. Within each folder, a program
// directly in it, or under its platform-suffixed name, comes before one a level down.
TEST_F(LocateSidecar, SearchesTheFoldersInOrder) {
  // Each row adds one more place; the earliest place that holds the program wins.
  const fs::path places[] = {
      dev() / "bin" / "x" / "llama-server",
      dev() / "bin" / "llama-server-x86_64-unknown-linux-gnu",
      root() / "app" / "corvix" / "bin" / "x" / "llama-server",
      root() / "app" / "corvix" / "bin" / "llama-server-x86_64-unknown-linux-gnu",
      exe() / "bin" / "x" / "llama-server",
      exe() / "llama-server",
      res() / "bin" / "x" / "llama-server",
      res() / "sub" / "llama-server",
      res() / "llama-server",
  };
  for (const auto& place : places) {
    write_file(place);
    auto found = locate();
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found.value(), place);
  }
}

TEST_F(LocateSidecar, SkipsMissingFolders) {
  write_file(exe() / "llama-server");
  // Empty paths stand for folders that do not exist; with the resource folder empty, the
  // executable's folder is still searched.
  auto found = locate_sidecar({fs::path(), exe()}, DevSearch{true, fs::path()});
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value(), exe() / "llama-server");

  write_file(dev() / "bin" / "llama-server");
  // With both application folders empty, the development tree's bin folder is still searched.
  found = locate_sidecar({fs::path(), fs::path()}, dev_search());
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value(), dev() / "bin" / "llama-server");

  // An executable's folder without a grandparent skips the development tree beside it.
  EXPECT_FALSE(locate_sidecar({fs::path(), fs::path("/")}, DevSearch{true, fs::path()}));
}

// In release mode both the source tree and the corvix/bin folder under the executable's
// grandparent are skipped, and the not-found text drops its mention of a development file.
TEST_F(LocateSidecar, AReleaseBuildRunsOnlyTheProgramBesideTheApplication) {
  // A program planted in either development folder is never run; the one beside the application
  // is, and without one the text names only that place.
  write_file(dev() / "bin" / "llama-server");
  write_file(dev() / "bin" / "llama-server-x86_64-unknown-linux-gnu");
  write_file(root() / "app" / "corvix" / "bin" / "llama-server");
  const DevSearch release{false, dev()};
  auto found = locate_sidecar(folders(), release);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(),
            "No se encontro el sidecar de llama-server. Se esperaba el programa llama-server "
            "empaquetado junto a la aplicacion.");
  // One level down in the executable's bin folder is still within reach in release mode.
  write_file(exe() / "bin" / "llama-server");
  found = locate_sidecar(folders(), release);
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value(), exe() / "bin" / "llama-server");
  // The test command builds with the development folders on; a user's build without them.
#ifdef CORVIX_DEV_BUILD_EXPECTED
  EXPECT_TRUE(DevSearch::of_this_build().enabled);
#endif
}

// The file sits two levels below res/bin, deeper than the one-level search reaches, so nothing is
// found. Development search is on, so the text also names the development file.
TEST_F(LocateSidecar, NothingFoundGivesTheNotFoundText) {
  fs::create_directories(res());
  fs::create_directories(exe());
  write_file(res() / "bin" / "x" / "y" / "llama-server");  // too deep
  auto found = locate();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(),
            "No se encontro el sidecar de llama-server. Se esperaba el programa llama-server "
            "empaquetado junto a la aplicacion, o un archivo de desarrollo en "
            "corvix/bin/llama-server-x86_64-unknown-linux-gnu.");
  // An empty AppFolders fails as well, even with development search on, since nothing was written
  // under the source tree here.
  EXPECT_FALSE(locate_sidecar({}, dev_search()));
}

// An empty text splits into one empty entry rather than none, and a trailing colon keeps a
// trailing empty entry, so split and join round-trip exactly. Join refuses an entry containing a
// colon because it would split back as two.
TEST(PathList, SplitsAndJoinsAtColons) {
  using List = std::vector<std::string>;
  EXPECT_EQ(split_path_list(""), List{""});
  EXPECT_EQ(split_path_list("/a"), List{"/a"});
  EXPECT_EQ(split_path_list("/a::/b:"), (List{"/a", "", "/b", ""}));
  EXPECT_EQ(join_path_list({"/a", "", "/b"}).value(), "/a::/b");
  EXPECT_EQ(join_path_list({"/x", ""}).value(), "/x:");
  auto bad = join_path_list({"/a:b", "/c"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "path segment contains separator `:`");
}

// Paths compare after normalising trailing, doubled and dot separators, case-sensitively and
// without prefix matches. The paths need not exist, and an empty path equals nothing here.
TEST(PathList, ComparesPathsElementByElement) {
  EXPECT_TRUE(same_path("/opt/llama", "/opt/llama/"));
  EXPECT_TRUE(same_path("/opt//llama", "/opt/llama"));
  EXPECT_TRUE(same_path("/opt/./llama", "/opt/llama"));
  EXPECT_FALSE(same_path("/opt/Llama", "/opt/llama"));
  EXPECT_FALSE(same_path("/opt/llama/bin", "/opt/llama"));
  EXPECT_FALSE(same_path("", "/opt/llama"));
}

// The program's folder becomes the working folder and is put at the front of PATH, unless an equal
// entry by same_path is already there, in which case PATH is kept unchanged. An empty or unset
// PATH splits to one empty entry, so prepending gives "folder:" with a trailing colon.
TEST(PrepareSidecarEnv, WorksInTheProgramsFolderWithThatFolderOnPath) {
  struct Case {
    const char* path;  // this program's PATH; null when unset
    const char* child_path;
  };
  const Case cases[] = {
      {"/usr/bin:/bin", "/opt/llama bin/x:/usr/bin:/bin"},
      {"/usr/bin:/opt/llama bin/x/:/bin", "/usr/bin:/opt/llama bin/x/:/bin"},  // kept in place
      {"/usr/bin:/opt/llama bin/x", "/usr/bin:/opt/llama bin/x"},
      {"", "/opt/llama bin/x:"},
      {nullptr, "/opt/llama bin/x:"},
      {"/usr/bin:", "/opt/llama bin/x:/usr/bin:"},
  };
  for (const auto& c : cases) {
    ProcessCommand command;
    command.set_env("OTHER", "kept");
    // Success is an empty optional; a failure comes back as its text.
    EXPECT_EQ(prepare_sidecar_env(command, "/opt/llama bin/x/llama-server", c.path), std::nullopt);
    EXPECT_EQ(command.working_dir, fs::path("/opt/llama bin/x"));
    ASSERT_NE(command.env_value("PATH"), nullptr);
    EXPECT_EQ(*command.env_value("PATH"), c.child_path) << (c.path ? c.path : "(unset)");
    // Variables set before the call survive it.
    EXPECT_EQ(*command.env_value("OTHER"), "kept");
  }
}

// A folder containing a colon cannot be joined into PATH, and the error text comes from
// join_path_list; PATH is then left unset.
TEST(PrepareSidecarEnv, AFolderWithAColonCannotGoOnPath) {
  ProcessCommand command;
  EXPECT_EQ(prepare_sidecar_env(command, "/opt/a:b/llama-server", "/usr/bin"),
            "path segment contains separator `:`");
  EXPECT_EQ(command.env_value("PATH"), nullptr);
}

// The bare root as the program yields neither a working folder nor a PATH entry, and still no
// error.
TEST(PrepareSidecarEnv, AProgramWithoutAParentChangesNothing) {
  ProcessCommand command;
  EXPECT_EQ(prepare_sidecar_env(command, "/", "/usr/bin"), std::nullopt);
  EXPECT_FALSE(command.working_dir);
  EXPECT_EQ(command.env_value("PATH"), nullptr);
}

// The port on the command line is the one passed to server_command (41234), not the one in
// StartArgs (8080). The model path with a space stays one argument, and the key travels only as
// LLAMA_API_KEY.
TEST(ServerCommand, TheKeyTravelsInTheEnvironmentAndNeverOnTheCommandLine) {
  const StartArgs args{"/m/a b.gguf", std::nullopt, 8080, 2048, 0, 4};
  auto command = server_command("/opt/llama/llama-server", args, 41234, "secreta");
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(command.value().args, (std::vector<std::string>{"-m", "/m/a b.gguf", "--port", "41234",
                                                            "-c", "2048", "-ngl", "0", "-t", "4"}));
  ASSERT_NE(command.value().env_value("LLAMA_API_KEY"), nullptr);
  EXPECT_EQ(*command.value().env_value("LLAMA_API_KEY"), "secreta");

  StartArgs with_projector = args;
  with_projector.mmproj_path = "/m/mmproj.gguf";
  command = server_command("/opt/llama/llama-server", with_projector, 8080, "secreta");
  ASSERT_TRUE(command);
  // A projector appends "--mmproj" and its path after the ten base arguments, making twelve.
  EXPECT_EQ(command.value().args.size(), 12u);
  EXPECT_EQ(command.value().args[10], "--mmproj");
  for (const auto& arg : command.value().args) EXPECT_EQ(arg.find("secreta"), std::string::npos);

  // A failure of prepare_sidecar_env comes back wrapped in the environment-preparation prefix.
  EXPECT_EQ(server_command("/opt/a:b/llama-server", args, 8080, "k").error(),
            "No se pudo preparar el entorno de llama-server: path segment contains separator `:`");
}

TEST(ServerKey, EveryKeyIsNewAndHas256RandomBits) {
  auto first = new_server_key();
  auto second = new_server_key();
  ASSERT_TRUE(first && second);
  // 64 lowercase hex digits carry 32 bytes, that is 256 bits, and two calls in a row must differ.
  EXPECT_EQ(first.value().size(), 64u);
  EXPECT_EQ(first.value().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first.value(), second.value());
  EXPECT_NE(first.value(), "vespira");
}

TEST(LoopbackPorts, ReadsTheListeningRowsOfBothTables) {
  // 0x1F90 = 8080; state 0A is LISTEN, 01 an established connection.
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "111 1 0000000000000000 100 0 0 10 0\n"
      "   1: 00000000:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "222 1 0000000000000000 100 0 0 10 0\n"
      "   2: 0100007F:1F90 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000  1000        0 "
      "333 1 0000000000000000 20 4 30 10 -1\n"
      "   3: garbage\n";
  // Rows 0 and 2 both have local port 0x1F90, but only row 0 is in state 0A, so one inode is
  // returned; the garbage row is skipped without failing the parse.
  EXPECT_EQ(listening_inodes_in_table(v4, 8080), std::vector<std::uint64_t>{111});
  // Row 1 listens on address 00000000 and is still returned: only the port and the state are
  // matched, not the address.
  EXPECT_EQ(listening_inodes_in_table(v4, 8081), std::vector<std::uint64_t>{222});
  // Port 80 is 0x50, which no row holds.
  EXPECT_TRUE(listening_inodes_in_table(v4, 80).empty());
  const std::string v6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000        0 444 1 0000000000000000 100 0 0 10 0";
  // The IPv6 table has the same columns with a 32-digit address and no final newline, and it is
  // read the same way.
  EXPECT_EQ(listening_inodes_in_table(v6, 8080), std::vector<std::uint64_t>{444});
  // Empty table text yields no inodes rather than an error.
  EXPECT_TRUE(listening_inodes_in_table("", 8080).empty());
}

// Binding to port 0 lets the system choose, and the acceptor keeps that port listening for the
// whole test.
TEST(LoopbackPorts, TellsOurListenerFromAStrangersAndFindsAFreePort) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor ours(io, {asio::ip::address_v4::loopback(), 0});
  const std::uint16_t port = ours.local_endpoint().port();
  // A listening port is not free, and port 0 never counts as free.
  EXPECT_FALSE(port_is_free(port));
  EXPECT_FALSE(port_is_free(0));
  // port_owner separates three answers: the given process holds the listener, someone else does,
  // or nobody listens.
  EXPECT_EQ(port_owner(::getpid(), port), PortOwner::process);
  EXPECT_EQ(port_owner(1, port), PortOwner::other);  // another process's view: not its socket

  // The chosen port must differ from the one held and still be free when checked.
  auto free = free_loopback_port();
  ASSERT_TRUE(free) << free.error();
  EXPECT_NE(free.value(), port);
  EXPECT_TRUE(port_is_free(free.value()));
  EXPECT_EQ(port_owner(::getpid(), free.value()), PortOwner::nobody);
}

// Codes 1 and 134 print in decimal, and the large codes in lowercase hex with 0x. Among these,
// only 0xC0000135 also gets the advice sentence.
TEST(ServerTexts, ExitText) {
  EXPECT_EQ(exit_text(1), "llama-server termino antes de quedar listo (codigo: exit code: 1).");
  EXPECT_EQ(exit_text(134), "llama-server termino antes de quedar listo (codigo: exit code: 134).");
  EXPECT_EQ(exit_text(0x80000003u),
            "llama-server termino antes de quedar listo (codigo: exit code: 0x80000003).");
  EXPECT_EQ(exit_text(0xC0000135u),
            "llama-server termino antes de quedar listo (codigo: exit code: 0xc0000135). Windows "
            "reporto que falta una DLL o dependencia del motor local. Reinstala Corvix o usa el "
            "instalador actualizado; si persiste, instala Microsoft Visual C++ Redistributable "
            "2015-2022 x64.");
}

// ended_text is for a server that stops after becoming ready, so it asks for a new start instead
// of reporting a failed one.
TEST(ServerTexts, EndedAndStrangerTexts) {
  EXPECT_EQ(ended_text(137),
            "llama-server se detuvo de forma inesperada (codigo: exit code: 137). Inicia el motor "
            "de nuevo para seguir conversando.");
  EXPECT_EQ(stranger_text(8080),
            "Otro programa escucha en el puerto 8080 de este equipo y llama-server no pudo quedar "
            "listo en el; no se le envio nada. Cierra ese programa e inicia el motor de nuevo.");
}

// The size sentence appears only when a size is known, and it keeps one decimal, so 123.456 prints
// as 123.5 and 0.0 is still shown.
TEST(ServerTexts, TimeoutTextWithAndWithoutSize) {
  const std::string tail =
      " Si el modelo es grande, puede seguir cargando mas lento de lo normal o quedarse sin "
      "memoria. Prueba esperar mas, bajar GPU layers o usar un modelo mas pequeno.";
  EXPECT_EQ(timeout_text({105, 4.7}),
            "llama-server no respondio a tiempo en el puerto esperado despues de 105 segundos. "
            "Modelo detectado: 4.7 GB." +
                tail);
  EXPECT_EQ(
      timeout_text({120, std::nullopt}),
      "llama-server no respondio a tiempo en el puerto esperado despues de 120 segundos." + tail);
  EXPECT_THAT(timeout_text({45, 0.0}), ::testing::HasSubstr(" Modelo detectado: 0.0 GB. "));
  EXPECT_THAT(timeout_text({300, 123.456}), ::testing::HasSubstr(" Modelo detectado: 123.5 GB. "));
}

}  // namespace
}  // namespace corvix::engine
