/**
 * A text that holds its own characters. A slice of a long text (a line of a note) is kept by
 * the engine as a window on that text, so that a slice kept as a key of a memo that lives from
 * note to note keeps the whole note it was cut from alive: each note opened added its texts to
 * the page's memory until the memo was next cleared. The copy is made by reading the slice
 * into a new text, once, where the memo takes it in.
 */
export function ownCopy(text: string): string {
	// Slicing a joined text copies the joined characters into one text first; the slice then
	// keeps that copy, not the text the line was cut from.
	return (' ' + text).slice(1);
}
