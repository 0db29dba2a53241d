/**
 * When the page has mounted and drawn its first frame. Work nobody is waiting for at start (the
 * cloud session's check, with the sign-in library it loads) waits for it, so that it never holds
 * up the editor. A page that never reports it (a test, a failed start) lets the work go after a
 * while all the same.
 */
export const PAGE_PAINTED_LIMIT_MS = 5000;

let markPainted: () => void = () => {};
const painted = new Promise<void>((resolve) => (markPainted = resolve));

export function notePagePainted(): void {
	markPainted();
}

export function pagePainted(limitMs: number = PAGE_PAINTED_LIMIT_MS): Promise<void> {
	return Promise.race([painted, new Promise<void>((resolve) => setTimeout(resolve, limitMs))]);
}
