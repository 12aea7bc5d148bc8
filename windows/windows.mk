# Windows builds of the native library, cross-compiled with mingw-w64, and
# their test under Wine. Included by the top-level Makefile.
#
#   build/windows/i686/kestrium.dll     PE32, i386
#   build/windows/x86_64/kestrium.dll   PE32+, x86-64
#
# Both link against an import library for R.dll made from windows/R.def, so
# no R for Windows is needed, and link libgcc and libstdc++ statically, so
# no mingw runtime DLL is needed beside them. The 32-bit build does its
# floating point in SSE2, as the 64-bit one does, rather than in the x87
# unit's extended precision: the same IEEE 754 double arithmetic everywhere.

WIN_ARCHS := i686 x86_64
WIN_BUILD := build/windows
WIN_CXXFLAGS := -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror -isystem $(R_INCLUDE)
WIN_CXXFLAGS_i686 := -msse2 -mfpmath=sse
WIN_LDFLAGS := -shared -static-libgcc -static-libstdc++
WIN_TEST_CXXFLAGS := -std=c++17 -O2 -Wall -Wextra -isystem $(R_INCLUDE)

define win_rules
$(WIN_BUILD)/$(1)/libR.dll.a: windows/R.def
	@mkdir -p $$(@D)
	$(1)-w64-mingw32-dlltool -d $$< -D R.dll -l $$@

$(WIN_BUILD)/$(1)/kestrium-res.o: windows/kestrium.rc
	@mkdir -p $$(@D)
	$(1)-w64-mingw32-windres $$< -o $$@

$(WIN_BUILD)/$(1)/kestrium.dll: $(LIB_SOURCES) $(LIB_HEADERS) $(WIN_BUILD)/$(1)/libR.dll.a $(WIN_BUILD)/$(1)/kestrium-res.o
	$(1)-w64-mingw32-g++-win32 $(WIN_CXXFLAGS) $(WIN_CXXFLAGS_$(1)) $(WIN_LDFLAGS) -o $$@ \
	  $(LIB_SOURCES) $(WIN_BUILD)/$(1)/kestrium-res.o $(WIN_BUILD)/$(1)/libR.dll.a

# The test: the scripted host built as a stand-in R.dll, the loader program,
# and a copy of the DLL, side by side.
$(WIN_BUILD)/$(1)/test/R.dll: tests/native/scripted_host.cpp tests/native/scripted_host.h
	@mkdir -p $$(@D)
	$(1)-w64-mingw32-g++-win32 $(WIN_TEST_CXXFLAGS) $(WIN_CXXFLAGS_$(1)) $(WIN_LDFLAGS) -o $$@ $$< \
	  -Wl,--out-implib,$(WIN_BUILD)/$(1)/test/libR-stand-in.dll.a

$(WIN_BUILD)/$(1)/test/test_loader.exe: windows/test_loader.cpp tests/native/cases.h $(WIN_BUILD)/$(1)/test/R.dll
	$(1)-w64-mingw32-g++-win32 $(WIN_TEST_CXXFLAGS) $(WIN_CXXFLAGS_$(1)) -static-libgcc -static-libstdc++ \
	  -o $$@ $$< $(WIN_BUILD)/$(1)/test/libR-stand-in.dll.a -lversion

$(WIN_BUILD)/$(1)/test/kestrium.dll: $(WIN_BUILD)/$(1)/kestrium.dll
	@mkdir -p $$(@D)
	cp $$< $$@

windows-test-$(1): $(WIN_BUILD)/$(1)/kestrium.dll $(WIN_BUILD)/$(1)/test/test_loader.exe $(WIN_BUILD)/$(1)/test/kestrium.dll
	windows/check-dll.sh $(1) $(WIN_BUILD)/$(1)/kestrium.dll
	cd $(WIN_BUILD)/$(1)/test && $$(WINE_ENV) wine test_loader.exe
endef
$(foreach a,$(WIN_ARCHS),$(eval $(call win_rules,$(a))))

.PHONY: windows windows-test windows-deps $(WIN_ARCHS:%=windows-test-%)

windows-deps:
	@$(DEPS) windows

windows: windows-deps $(WIN_ARCHS:%=$(WIN_BUILD)/%/kestrium.dll)

# A throw-away Wine prefix, made anew for each run, without the .NET and
# HTML engines a console test has no use for.
WINE_ENV = WINEDEBUG=-all WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix WINEDLLOVERRIDES="mscoree,mshtml=d"

windows-test: windows-deps
	rm -rf $(WIN_BUILD)/wineprefix
	$(MAKE) $(WIN_ARCHS:%=windows-test-%)
	$(WINE_ENV) wineserver -w
	rm -rf $(WIN_BUILD)/wineprefix
