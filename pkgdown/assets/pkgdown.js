/* The site's script, in place of pkgdown's: the same page contents, table
   of contents, tooltips and search, with nothing but jQuery and Bootstrap
   (which the site carries). */
(function($) {
  $(function() {

    // "On this page": the headings of the page's sections, as bootstrap-toc
    // would list them (h2, and h3 beneath them).
    var $nav = $("#toc");
    if ($nav.length) {
      var $list = $('<ul class="nav nav-pills flex-column"></ul>'), $sub = null;
      $("main h2, main h3").each(function() {
        var $h = $(this);
        if ($h.is("[data-toc-skip]")) return;
        var id = this.id || $h.closest("div.section, section").attr("id");
        if (!id) return;
        var text = $h.attr("data-toc-text") || $h.clone().find("a.anchor").remove().end().text();
        var $item = $('<li><a class="nav-link"></a></li>');
        $item.find("a").attr("href", "#" + id).text($.trim(text));
        if (this.tagName === "H2" || !$sub) {
          $list.append($item);
          $sub = $('<ul class="nav nav-pills flex-column"></ul>').appendTo($item);
        } else {
          $sub.append($item);
        }
      });
      $list.find("ul:empty").remove();
      $nav.append($list);
      if ($list.children().length) {
        $("body").scrollspy({ target: "#toc", offset: $("nav.navbar").outerHeight() + 1 });
      }
    }

    $('[data-bs-toggle="popover"]').popover({
      container: "body", html: true, trigger: "focus", placement: "top", sanitize: false
    });
    $('[data-bs-toggle="tooltip"]').tooltip();

    // A copy button on each block of code, where the browser can write to
    // the clipboard; the output lines (#>) are left out.
    if (navigator.clipboard && window.isSecureContext) {
      $("div.sourceCode").addClass("hasCopyButton").each(function() {
        var block = this;
        $('<button type="button" class="btn btn-primary btn-copy-ex">Copy</button>')
          .attr({ title: "Copy to clipboard", "aria-label": "Copy to clipboard" })
          .prependTo(block)
          .on("click", function() {
            var text = $(block).find("pre").text().replace(/\n#>[^\n]*/g, "");
            navigator.clipboard.writeText(text);
          });
      });
    }

    // Search: the entries of the site's index (search.json) holding every
    // word typed, in its title, heading or text; the first ten listed.
    var $input = $("#search-input");
    if ($input.length) {
      var root = $("a.navbar-brand").attr("href").replace(/index\.html$/, "");
      var index = null;
      var $menu = $('<div class="dropdown-menu" id="search-results"></div>').insertAfter($input);
      $input.closest("form").css("position", "relative").on("submit", function(e) {
        e.preventDefault();
        var first = $menu.find("a").get(0);
        if (first) window.location.href = first.href;
      });
      var show = function() {
        var words = $.trim($input.val()).toLowerCase().split(/\s+/).filter(function(w) {
          return w.length > 0;
        });
        $menu.empty();
        if (!index || words.length === 0 || $.trim($input.val()).length < 2) {
          $menu.removeClass("show");
          return;
        }
        var has = function(text) {
          text = text.toLowerCase();
          return words.every(function(w) { return text.indexOf(w) >= 0; });
        };
        // Those whose title or heading holds the words first.
        var found = index.filter(function(s) {
          return has([s.title, s.what, s.previous_headings, s.text, s.code].join(" "));
        });
        found = found.filter(function(s) { return has(s.title + " " + s.what); })
          .concat(found.filter(function(s) { return !has(s.title + " " + s.what); }))
          .slice(0, 10);
        found.forEach(function(s) {
          var label = s.title === s.what ? s.title : s.title + " > " + s.what;
          $('<a class="dropdown-item"></a>').text(s.dir + " > " + label)
            .attr("href", root + s.path.replace(/^\//, "") + (s.id ? "#" + s.id : ""))
            .appendTo($menu);
        });
        if (found.length === 0) $('<span class="dropdown-item-text">No results found.</span>').appendTo($menu);
        $menu.addClass("show");
      };
      var loading = false;
      var load = function() {
        if (loading) return;
        loading = true;
        $.getJSON($input.data("search-index")).done(function(data) {
          index = data;
          show();
        });
      };
      $input.on("focus", load).on("input", function() {
        load();
        show();
      });
      $(document).on("click", function(e) {
        if (!$(e.target).closest("form[role=search]").length) $menu.removeClass("show");
      });
    }
  });
})(window.jQuery || window.$);
