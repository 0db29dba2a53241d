/**
 * The shell's native menus as page objects. Each object is a resource of the page's web view,
 * named by its resource id, the menu id its clicks report and its kind; making a page object
 * from those creates nothing natively. The objects live as long as the web view, page reloads
 * included, until they are closed.
 */
import {
	menuAppend,
	menuCreateDefault,
	menuInsert,
	menuItems,
	menuRemove,
	menuRemoveAt,
	menuSetAsHelpMenuForNsapp,
	menuSetEnabled,
	menuSetText,
	menuText,
	resourcesClose
} from './commands.generated';

export type MenuKind = 'Menu' | 'MenuItem' | 'Submenu' | 'Predefined';

/** How the native side names a menu object: [resource id, menu id, kind]. */
export type MenuEntry = [rid: number, id: string, kind: MenuKind];

export interface MenuObject {
	readonly rid: number;
	readonly id: string;
	readonly kind: MenuKind;
	/** The entries of a whole menu or a submenu, in order. */
	items(): Promise<MenuObject[]>;
	text(): Promise<string>;
	setText(text: string): Promise<void>;
	setEnabled(enabled: boolean): Promise<void>;
	/** Takes each entry out of any menu that holds it, then places it here. */
	append(items: MenuObject | MenuObject[]): Promise<void>;
	insert(items: MenuObject | MenuObject[], position: number): Promise<void>;
	remove(item: MenuObject): Promise<void>;
	/** The entry that was at `position`, or null when there was none. */
	removeAt(position: number): Promise<MenuObject | null>;
	/** Releases the native object; a menu still showing it keeps it. */
	close(): Promise<void>;
	/** Marks a submenu as the application's Help menu where the platform has one. */
	setAsHelpMenuForNSApp(): Promise<void>;
}

/** The page's side of the shell's menus. */
export interface MenuApi {
	fromEntry(entry: MenuEntry): MenuObject;
	/** The shell's default application menu, made anew. */
	defaultMenu(): Promise<MenuObject>;
}

class NativeMenuObject implements MenuObject {
	constructor(
		readonly rid: number,
		readonly id: string,
		readonly kind: MenuKind
	) {}

	#target() {
		return { rid: this.rid, kind: this.kind };
	}

	async items(): Promise<MenuObject[]> {
		const entries = await menuItems(this.#target());
		return entries.map((entry) => fromEntry(entry));
	}

	text(): Promise<string> {
		return menuText(this.#target());
	}

	async setText(text: string): Promise<void> {
		await menuSetText({ ...this.#target(), text });
	}

	async setEnabled(enabled: boolean): Promise<void> {
		await menuSetEnabled({ ...this.#target(), enabled });
	}

	async append(items: MenuObject | MenuObject[]): Promise<void> {
		await menuAppend({ ...this.#target(), items: refs(items) });
	}

	async insert(items: MenuObject | MenuObject[], position: number): Promise<void> {
		await menuInsert({ ...this.#target(), items: refs(items), position });
	}

	async remove(item: MenuObject): Promise<void> {
		await menuRemove({ ...this.#target(), item: [item.rid, item.kind] });
	}

	async removeAt(position: number): Promise<MenuObject | null> {
		const entry = await menuRemoveAt({
			...this.#target(),
			position
		});
		return entry ? fromEntry(entry) : null;
	}

	async close(): Promise<void> {
		await resourcesClose({ rid: this.rid });
	}

	async setAsHelpMenuForNSApp(): Promise<void> {
		await menuSetAsHelpMenuForNsapp(this.#target());
	}
}

function refs(items: MenuObject | MenuObject[]): Array<[number, MenuKind]> {
	return (Array.isArray(items) ? items : [items]).map((item) => [item.rid, item.kind]);
}

function fromEntry([rid, id, kind]: MenuEntry): MenuObject {
	return new NativeMenuObject(rid, id, kind);
}

export const menuApi: MenuApi = {
	fromEntry,
	async defaultMenu() {
		const [rid, id] = await menuCreateDefault();
		return fromEntry([rid, id, 'Menu']);
	}
};
