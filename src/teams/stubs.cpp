// Least bodies of the team and capture-the-flag operations whose own code is not written yet.
// None is left: every team, flag, tech and display operation has its own code.
