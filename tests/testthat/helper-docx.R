# The text of a Word file: its document.xml, the tags dropped.
docx_text <- function(path) {
  dir <- tempfile()
  utils::unzip(path, "word/document.xml", exdir = dir)
  xml <- paste(readLines(file.path(dir, "word", "document.xml"), warn = FALSE, encoding = "UTF-8"),
               collapse = "")
  text <- gsub("<[^>]+>", "", xml)
  # pandoc's typography and XML's escapes, undone
  text <- gsub("\u2019", "'", text)
  for (e in list(c("&lt;", "<"), c("&gt;", ">"), c("&quot;", "\""), c("&#39;", "'"),
                 c("&amp;", "&"))) {
    text <- gsub(e[1L], e[2L], text, fixed = TRUE)
  }
  text
}
