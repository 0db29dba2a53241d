/**
 * What a button of the formatting controller does, read from the button itself: the page's own
 * buttons by their class, the shell's by their text or accessible name.
 */

/** The kinds of button the page replaces, adds or acts on, with the class it gives each. */
export const PAGE_BUTTON_CLASSES = {
	toggle: 'custom-toggle-btn',
	checkbox: 'custom-checkbox-btn',
	hr: 'custom-hr-btn',
	code: 'custom-code-btn',
	bold: 'custom-bold-btn',
	italic: 'custom-italic-btn',
	bullet: 'custom-bullet-btn',
	numbered: 'custom-numbered-btn',
	codeblock: 'custom-codeblock-btn',
	quote: 'custom-quote-btn',
	link: 'custom-link-btn',
	image: 'custom-image-btn'
} as const;

export type PageButtonKind = keyof typeof PAGE_BUTTON_CLASSES;

export type ToolbarButtonKind =
	| PageButtonKind
	| 'h1'
	| 'h2'
	| 'h3'
	| 'underline'
	| 'strike'
	| 'paragraph'
	| 'table'
	| 'undo'
	| 'redo'
	| 'align'
	| 'copy'
	| 'download';

/** What classification reads of a button. */
export interface ButtonFacts {
	className: string;
	text: string;
	ariaLabel: string;
	title: string;
}

const textKinds: Record<string, ToolbarButtonKind> = {
	h1: 'h1',
	'heading 1': 'h1',
	h2: 'h2',
	'heading 2': 'h2',
	h3: 'h3',
	'heading 3': 'h3',
	b: 'bold',
	bold: 'bold',
	i: 'italic',
	italic: 'italic',
	u: 'underline',
	underline: 'underline',
	s: 'strike',
	strike: 'strike'
};

/** Accessible-name words of icon buttons, most specific first ("code block" before "code"). */
const labelRules: [RegExp, ToolbarButtonKind][] = [
	[/\bcode\s*block\b/, 'codeblock'],
	[/\b(horizontal|divider|rule)\b/, 'hr'],
	[/\bparagraph\b/, 'paragraph'],
	[/\b(checkbox|task)\b/, 'checkbox'],
	[/\bcode\b/, 'code'],
	[/\b(bullet|unordered)\b/, 'bullet'],
	[/\b(number|numbered|ordered)\b/, 'numbered'],
	[/\b(quote|blockquote)\b/, 'quote'],
	[/\blink\b/, 'link'],
	[/\btable\b/, 'table'],
	[/\bundo\b/, 'undo'],
	[/\bredo\b/, 'redo'],
	[/\b(align|justify|center)\b/, 'align'],
	[/\b(copy|clipboard)\b/, 'copy']
];

/** The kind of a controller button, or null for one the page does not know. */
export function classifyToolbarButton(facts: ButtonFacts): ToolbarButtonKind | null {
	const classes = facts.className.split(/\s+/);
	for (const [kind, cls] of Object.entries(PAGE_BUTTON_CLASSES))
		if (classes.includes(cls)) return kind as PageButtonKind;
	const text = facts.text.trim().toLowerCase();
	const label = facts.ariaLabel.trim().toLowerCase();
	const byName = textKinds[text] ?? textKinds[label];
	if (byName) return byName;
	for (const [pattern, kind] of labelRules) if (pattern.test(label)) return kind;
	if (facts.title.trim().toLowerCase() === 'download') return 'download';
	return null;
}

export function buttonFacts(button: HTMLElement): ButtonFacts {
	return {
		className: button.className,
		text: button.textContent ?? '',
		ariaLabel: button.getAttribute('aria-label') ?? '',
		title: button.getAttribute('title') ?? ''
	};
}
