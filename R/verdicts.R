# The verdicts of a dissociation, written once: each one's name, what it
# means in plain words, its colour in every plot, and whether it
# dissociates the two tasks. The order is that of the criteria, from the
# strongest evidence of a dissociation to none.
verdict_table <- data.frame(
  verdict = c("classical dissociation", "strong dissociation", "deficit on one task",
              "deficits on both tasks", "no deficit"),
  meaning = c(
    paste("a deficit on one task, none on the other, and the difference between them unusual:",
          "the tasks can fail apart."),
    paste("deficits on both tasks, one unusually larger than the other: both fail, but not",
          "together."),
    paste("a deficit on one task, but the difference is not unusual: the other task may be",
          "affected too, less clearly."),
    "deficits on both tasks, the difference not unusual: nothing sets the tasks apart.",
    "neither score is unusual for the controls."),
  # Distinct in hue and lightness, so that they stay apart in grey and for
  # the common colour-vision deficiencies.
  colour = c("#B2182B", "#E66101", "#4393C3", "#762A83", "#9E9E9E"),
  dissociates = c(TRUE, TRUE, FALSE, FALSE, FALSE),
  stringsAsFactors = FALSE
)

verdicts <- verdict_table$verdict
dissociating <- verdicts[verdict_table$dissociates]
verdict_meanings <- stats::setNames(verdict_table$meaning, verdicts)
verdict_colours <- stats::setNames(verdict_table$colour, verdicts)
