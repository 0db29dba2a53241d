/** The languages a code block can be set to, and reading a drawn block's language and text. */

export const CODE_BLOCK_LANGUAGES: readonly { value: string; label: string }[] = [
	{ value: 'plaintext', label: 'Plain Text' },
	{ value: 'javascript', label: 'JavaScript' },
	{ value: 'typescript', label: 'TypeScript' },
	{ value: 'python', label: 'Python' },
	{ value: 'go', label: 'Go' },
	{ value: 'rust', label: 'Rust' },
	{ value: 'java', label: 'Java' },
	{ value: 'c', label: 'C' },
	{ value: 'cpp', label: 'C++' },
	{ value: 'csharp', label: 'C#' },
	{ value: 'php', label: 'PHP' },
	{ value: 'ruby', label: 'Ruby' },
	{ value: 'swift', label: 'Swift' },
	{ value: 'kotlin', label: 'Kotlin' },
	{ value: 'json', label: 'JSON' },
	{ value: 'xml', label: 'XML' },
	{ value: 'html', label: 'HTML' },
	{ value: 'css', label: 'CSS' },
	{ value: 'scss', label: 'SCSS' },
	{ value: 'sql', label: 'SQL' },
	{ value: 'bash', label: 'Bash' },
	{ value: 'shell', label: 'Shell' },
	{ value: 'yaml', label: 'YAML' },
	{ value: 'markdown', label: 'Markdown' },
	{ value: 'dockerfile', label: 'Dockerfile' }
];

const known = new Set(CODE_BLOCK_LANGUAGES.map((l) => l.value));

/** The label shown for a language value; an unknown value shows as it is. */
export function languageLabel(value: string): string {
	return CODE_BLOCK_LANGUAGES.find((l) => l.value === value)?.label ?? value;
}

/**
 * A drawn block's language: its `data-language`, a "language-" class of its code element, a
 * class naming a known language, else plain text.
 */
export function codeBlockLanguage(pre: Element): string {
	const stated = pre.getAttribute('data-language');
	if (stated) return stated;
	const code = pre.querySelector('code');
	for (const element of [code, pre]) {
		for (const cls of Array.from(element?.classList ?? []))
			if (cls.startsWith('language-') && cls.length > 9) return cls.slice(9);
	}
	for (const element of [code, pre])
		for (const cls of Array.from(element?.classList ?? [])) if (known.has(cls)) return cls;
	return 'plaintext';
}

/** A block's text as copied: trimmed, without a fence line at its start or end. */
export function copyableCodeText(text: string): string {
	let lines = text.trim().split('\n');
	if (lines.length > 0 && /^```[\w+#-]*\s*$/.test(lines[0]!)) lines = lines.slice(1);
	if (lines.length > 0 && /^```\s*$/.test(lines[lines.length - 1]!)) lines = lines.slice(0, -1);
	return lines.join('\n').trim();
}
