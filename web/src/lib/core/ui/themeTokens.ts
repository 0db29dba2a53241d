/**
 * Theme tokens as literal colours, for what cannot take `var(--…)`: a canvas, or styles that leave
 * the page (a rich-text copy is read in another program, where the page's tokens do not exist).
 */

/** A token's value as the page resolves it now; "" when the stylesheet does not give it. */
export function tokenValue(name: `--${string}`, root: Element = document.documentElement): string {
	return getComputedStyle(root).getPropertyValue(name).trim();
}

/**
 * A style text with every `var(--token)` replaced by the token's value. A declaration whose token
 * has no value is left out rather than written with an empty or unresolvable value.
 */
export function resolveTokens(style: string, root: Element = document.documentElement): string {
	const resolved: string[] = [];
	for (const declaration of style.split(';')) {
		if (declaration.trim() === '') continue;
		let missing = false;
		const text = declaration.replace(/var\(\s*(--[\w-]+)\s*\)/g, (_, name: `--${string}`) => {
			const value = tokenValue(name, root);
			if (value === '') missing = true;
			return value;
		});
		if (!missing) resolved.push(`${text.trim()};`);
	}
	return resolved.join(' ');
}
