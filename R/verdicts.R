# The verdicts of a dissociation, written once: each one's name, what it
# means in plain words, its colour in every plot, and whether it
# dissociates the two tasks. The order is that of the criteria, from the
# strongest evidence of a dissociation to none. A patient's verdicts come
# first; a pair of patients' (case_comparison()) after them.
verdict_table <- data.frame(
  verdict = c("classical dissociation", "strong dissociation", "deficit on one task",
              "deficits on both tasks", "no deficit",
              "double dissociation across the two patients",
              "no double dissociation across the two patients"),
  meaning = c(
    paste("a deficit on one task, none on the other, and the difference between them unusual:",
          "the tasks can fail apart."),
    paste("deficits on both tasks, one unusually larger than the other: both fail, but not",
          "together."),
    paste("a deficit on one task, but the difference is not unusual: the other task may be",
          "affected too, less clearly."),
    "deficits on both tasks, the difference not unusual: nothing sets the tasks apart.",
    "neither score is unusual for the controls.",
    paste("each patient has a classical or strong dissociation, on different tasks, and the two",
          "patients' differences between the tasks differ unusually: the tasks fail apart in",
          "opposite ways."),
    paste("the two patients do not both dissociate the tasks in opposite directions, or their",
          "differences between the tasks do not differ unusually.")),
  # Distinct in hue and lightness, so that they stay apart in grey and for
  # the common colour-vision deficiencies.
  colour = c("#B2182B", "#E66101", "#4393C3", "#762A83", "#9E9E9E", "#67001F", "#BDBDBD"),
  dissociates = c(TRUE, TRUE, FALSE, FALSE, FALSE, TRUE, FALSE),
  pair = c(FALSE, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE),
  stringsAsFactors = FALSE
)

verdicts <- verdict_table$verdict[!verdict_table$pair]
pair_verdicts <- verdict_table$verdict[verdict_table$pair]
dissociating <- verdicts[verdict_table$dissociates[!verdict_table$pair]]
verdict_meanings <- stats::setNames(verdict_table$meaning, verdict_table$verdict)[verdicts]
verdict_colours <- stats::setNames(verdict_table$colour, verdict_table$verdict)[verdicts]
pair_meanings <- stats::setNames(verdict_table$meaning, verdict_table$verdict)[pair_verdicts]
pair_colours <- stats::setNames(verdict_table$colour, verdict_table$verdict)[pair_verdicts]
