#pragma once
/* The fixed texts of the turn notice, in the DOS code page. Plain string
 * literals so that the program (C++) and the benchmark fixtures (C and C++)
 * build their notices from the same bytes. */

/* The notice's from name and subject. */
#define TURN_NOTICE_FROM "Lexigrid Door"
#define TURN_NOTICE_SUBJECT "It's your turn..."
/* The door's colour code (byte 3, then "2") ahead of the first two lines. */
#define TURN_NOTICE_COLOUR_LEAD "\003" "2"
/* The second text line, after the colour code; the first is the personal text. */
#define TURN_NOTICE_REMINDER "your move as soon as possible as your turn will be passed in 3 days!"
/* The third and last text line. */
#define TURN_NOTICE_LAST_LINE " "
