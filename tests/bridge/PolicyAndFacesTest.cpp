// Which frames and windows get the bridge, the schema it sends, and the
// context-menu filter.
#include "bridge/BridgeSchema.h"
#include "bridge/OriginPolicy.h"
#include "bridge/WindowRequests.h"
#include "bridge/WebViewDelegate.h"
#include "ui/WindowController.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::bridge;

namespace {

TEST(WindowRequests, OnlyWhatTheApplicationAnnouncedIsItsOwnOnceAndBriefly) {
  const auto t0 = WindowRequests::Clock::now();
  WindowRequests r;
  r.announce("corvanetest://x", false, t0);
  r.announce("", false, t0);
  r.announce("https://app.example/search?old=1", true, t0);
  EXPECT_FALSE(r.take("corvanetest://y", t0)) << "another address";
  EXPECT_TRUE(r.take("corvanetest://x", t0));
  EXPECT_FALSE(r.take("corvanetest://x", t0)) << "used up";
  EXPECT_TRUE(r.take("about:blank", t0)) << "window.open() is about:blank";
  r.announce("file:///app/index.html#popup", false, t0);
  EXPECT_TRUE(r.take("file:///app/index.html", t0)) << "the fragment stays the page's";
  EXPECT_FALSE(r.take("https://app.example/other?q=1", t0));
  EXPECT_TRUE(r.take("https://app.example/search?q=1", t0)) << "a form's GET query";
  r.announce("mailto:a@b", false, t0);
  EXPECT_FALSE(r.take("mailto:a@b", t0 + WindowRequests::kValidFor + std::chrono::milliseconds(1))) << "too late";
  for (int i = 0; i < 100; ++i) r.announce("x:" + std::to_string(i), false, t0);
  EXPECT_FALSE(r.take("x:0", t0)) << "only the latest are kept";
  EXPECT_TRUE(r.take("x:99", t0));

  struct Case {
    bool announced;
    const char* url;
    bool gesture;
    NewWindowVerdict verdict;
  };
  for (const Case& c : std::initializer_list<Case>{
           {true, "evilx://anything", false, NewWindowVerdict::Application},
           {true, "mailto:a@b", false, NewWindowVerdict::Application},
           {false, "https://example.com/", true, NewWindowVerdict::Browser},
           {false, "HTTP://example.com/", true, NewWindowVerdict::Browser},
           {false, "https://example.com/", false, NewWindowVerdict::Refused},
           {false, "mailto:a@b", true, NewWindowVerdict::Refused},
           {false, "evilx://x", true, NewWindowVerdict::Refused},
           {false, "file:///etc/passwd", true, NewWindowVerdict::Refused},
           {false, "about:blank", true, NewWindowVerdict::Refused},
           {false, "", true, NewWindowVerdict::Refused},
       })
    EXPECT_EQ(newWindowVerdict(c.announced, c.url, c.gesture), c.verdict) << c.url << " " << c.gesture;
}

TEST(OriginPolicy, OriginsMatchBySchemeHostAndPortAndFilesOnlyInsideARoot) {
  OriginPolicy p;
  p.addOrigin("http://localhost:8080");
  p.addOrigin("https://app.example/");
  p.addFileRoot("/apps/Foo.app/");
  p.addFileRoot("/lib/Bar.app");
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost:8080/index.html", true},
      {"http://LOCALHOST:8080/a?b#c", true},
      {"https://app.example:443/x", true},  // default port written out
      {"http://localhost:8081/index.html", false},
      {"http://localhost/index.html", false},
      {"https://localhost:8080/index.html", false},
      {"http://localhost.evil.example:8080/", false},
      {"http://evil.example/?http://localhost:8080/", false},
      {"http://localhost:8080@evil.example/", false},
      {"https://app.example.evil/", false},
      {"data:text/html,hi", false},
      {"about:blank", false},
      {"", false},
      {"file:///apps/Foo.app/Contents/Resources/public/index.html", true},
      {"file:///apps/Foo.app", true},
      {"file:///apps/Foo.app2/index.html", false},
      {"file:///apps/Foo.app/../Bar.app/index.html", false},
      {"file:///etc/passwd", false},
      {"http://localhost/apps/Foo.app/index.html", false},
      // Query and fragment name no file: hash routes keep the bridge, and a
      // query cannot carry a foreign file into the application.
      {"file:///lib/Bar.app/index.html#/settings", true},
      {"file:///lib/Bar.app/index.html?a=1#x", true},
      {"file:///tmp/evil.html?/../../lib/Bar.app/index.html", false},
      {"file:///tmp/evil.html#/../../lib/Bar.app/index.html", false},
      {"FILE://localhost/lib/Bar.app/a%20b.html", true},
      {"file://elsewhere/lib/Bar.app/index.html", false},
      {"file:///lib/Bar.app/%2e%2e/Baz.app/index.html", false},
      {"file:///lib/Bar.app/x%2F..%2F..%2FBaz.app/index.html", false},
      {"file:///lib/Bar.app/a%00.html", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(p.allows(url), allowed) << url;
  EXPECT_EQ(localFilePath("file:///a/./b/../c.html?q#f"), "/a/c.html");
  EXPECT_EQ(localFilePath("http://localhost/a"), std::nullopt);
  EXPECT_TRUE(p.isApplicationFile("file:///lib/Bar.app/x.html"));
  p.addOrigin("*");
  EXPECT_FALSE(p.isApplicationFile("file:///etc/passwd"));  // "*" is about frames, not files
}

TEST(OriginPolicy, StarAllowsEverythingAndThePolicyTravelsAsJson) {
  OriginPolicy p;
  p.addOrigin("http://127.0.0.1:3000");
  p.addFileRoot("/a/b");
  OriginPolicy back = OriginPolicy::fromJson(p.toJson());
  EXPECT_TRUE(back.allows("http://127.0.0.1:3000/"));
  EXPECT_TRUE(back.allows("file:///a/b/c.html"));
  EXPECT_FALSE(back.allows("https://example.org/"));
  back.addOrigin("*");
  EXPECT_TRUE(OriginPolicy::fromJson(back.toJson()).allows("https://example.org/"));
  EXPECT_EQ(OriginPolicy::describe("http://Example.org/x"), "http://example.org:80");
  EXPECT_EQ(OriginPolicy::describe("data:text/html,x"), "data:");
}

TEST(BridgeSchema, SurvivesTheTripToTheExtension) {
  BridgeSchema s;
  s.classes = {{"Root", {}, {"requestedWindow"}}, {"Path", {"homeDir", "getFileExt"}, {}}};
  s.rootObject = 0;
  s.rootClass = 0;
  s.members = {{"path", 1, 1}, {"bogus", 9, 7}};
  s.globalNames = {"corvane", "quorlix", "ZVRLabJs"};
  BridgeSchema back = BridgeSchema::fromJson(s.toJson());
  ASSERT_EQ(back.classes.size(), 2u);
  EXPECT_EQ(back.classes[1].methods[1], "getFileExt");
  ASSERT_EQ(back.members.size(), 1u);  // a member of an unknown class is dropped
  EXPECT_EQ(back.members[0].name, "path");
  EXPECT_EQ(back.globalNames.size(), 3u);
}

TEST(ContextMenu, StockActionsMapToTagsAndTheFixedSetIsRemoved) {
  EXPECT_EQ(contextMenuTag(WEBKIT_CONTEXT_MENU_ACTION_COPY, true), 0);  // separators carry 0
  EXPECT_EQ(contextMenuTag(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, false), 1);
  EXPECT_EQ(contextMenuTag(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, false), 3);
  EXPECT_EQ(contextMenuTag(WEBKIT_CONTEXT_MENU_ACTION_COPY, false), 8);
  EXPECT_EQ(contextMenuTag(WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false), 12);
  EXPECT_EQ(contextMenuTag(WEBKIT_CONTEXT_MENU_ACTION_PASTE, false), 14);
  EXPECT_GT(contextMenuTag(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, false), 23);
  for (int tag : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 23}) EXPECT_FALSE(contextMenuTagKept(tag)) << tag;
  for (int tag : {8, 13, 14, 15, 18, 22, 24, 2000}) EXPECT_TRUE(contextMenuTagKept(tag)) << tag;
}

TEST(StartPage, RelativePathsBecomeFilesInTheResourceFolderUrlsStay) {
  const std::string res = "/b/App.app/Contents/Resources";
  EXPECT_EQ(WindowController::resolveStartPage("public/index.html", res),
            "file:///b/App.app/Contents/Resources/public/index.html");
  EXPECT_EQ(WindowController::resolveStartPage("http://localhost:8080/index.html", res),
            "http://localhost:8080/index.html");
  EXPECT_EQ(WindowController::resolveStartPage("file:///x/y.html", res), "file:///x/y.html");
  // A space is escaped rather than refused: such file names are common here.
  EXPECT_EQ(WindowController::resolveStartPage("public/a b.html", res),
            "file:///b/App.app/Contents/Resources/public/a%20b.html");
  EXPECT_EQ(WindowController::resolveStartPage("http://[bad/x", res), std::nullopt);
  EXPECT_EQ(WindowController::resolveStartPage("", res), std::nullopt);
}

}  // namespace
