import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import ExcludeSettingsDialog from './ExcludeSettingsDialog.svelte';
import FolderNameDialog from './FolderNameDialog.svelte';
import NewFileDialog from './NewFileDialog.svelte';
import RenameFileDialog from './RenameFileDialog.svelte';

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const field = () => screen.getByRole('textbox') as HTMLInputElement;

describe('FolderNameDialog', () => {
	it('keeps Rename disabled for the current name and shows folder words for bad names', async () => {
		const onconfirm = vi.fn();
		render(FolderNameDialog, {
			mode: 'rename',
			currentName: 'drafts',
			onconfirm,
			oncancel: () => {}
		});
		expect(screen.getByRole('dialog', { name: 'Rename Folder' })).toBeTruthy();
		expect(button('Rename').disabled).toBe(true);
		await fireEvent.input(field(), { target: { value: 'a/b' } });
		await fireEvent.click(button('Rename'));
		expect(screen.getByRole('alert').textContent).toBe('Folder name cannot contain a path');
		await fireEvent.input(field(), { target: { value: 'con' } });
		expect(screen.getByRole('alert').textContent).toBe('"con" is a reserved name');
		await fireEvent.input(field(), { target: { value: ' archive ' } });
		await fireEvent.keyDown(field(), { key: 'Enter' });
		expect(onconfirm).toHaveBeenCalledWith('archive');
	});

	it('cancels on Escape and on the backdrop, not on a click inside', async () => {
		const oncancel = vi.fn();
		const { container } = render(FolderNameDialog, {
			mode: 'create',
			onconfirm: () => {},
			oncancel
		});
		await fireEvent.mouseDown(screen.getByRole('dialog'));
		expect(oncancel).not.toHaveBeenCalled();
		await fireEvent.keyDown(field(), { key: 'Escape' });
		await fireEvent.mouseDown(container.querySelector('.backdrop')!);
		expect(oncancel).toHaveBeenCalledTimes(2);
		expect(document.activeElement).toBe(field());
	});
});

describe('RenameFileDialog', () => {
	it('selects the name up to its extension and appends .md', async () => {
		const onconfirm = vi.fn();
		render(RenameFileDialog, { currentName: 'report.md', onconfirm, oncancel: () => {} });
		await tick();
		expect([field().selectionStart, field().selectionEnd]).toEqual([0, 6]);
		expect(screen.getByText(/Move it in File Manager if you need it elsewhere/)).toBeTruthy();
		await fireEvent.input(field(), { target: { value: 'a/b' } });
		await fireEvent.click(button('Rename'));
		expect(screen.getByRole('alert').textContent).toBe('File name cannot contain a path');
		await fireEvent.input(field(), { target: { value: 'summary' } });
		await fireEvent.click(button('Rename'));
		expect(onconfirm).toHaveBeenCalledWith('summary.md');
	});
});

describe('NewFileDialog', () => {
	const folders = [
		{ id: 'F', name: 'notes' },
		{ id: 'G', name: 'work' }
	];
	const directoriesOf = (id: string) => (id === 'F' ? ['a', 'a/b'] : []);

	it('joins the chosen subfolder and a typed path into one .md path', async () => {
		const onconfirm = vi.fn();
		render(NewFileDialog, {
			anchorDirLabel: 'notes',
			anchorFolder: { id: 'F', relativeDir: 'a' },
			folders,
			directoriesOf,
			onconfirm,
			oncancel: () => {}
		});
		expect(screen.getByText('Creating in notes / a')).toBeTruthy();
		const name = screen.getByPlaceholderText('my-notes');
		await fireEvent.input(name, { target: { value: '../x' } });
		await fireEvent.click(button('Create'));
		expect(screen.getByRole('alert').textContent).toBe('Path traversal is not allowed');
		await fireEvent.input(name, { target: { value: 'docs//notes' } });
		await fireEvent.keyDown(name, { key: 'Enter' });
		expect(onconfirm).toHaveBeenCalledWith({ folderId: 'F', relativePath: 'a/docs/notes.md' });
	});

	it('offers a standalone file first when no folder anchors it', () => {
		render(NewFileDialog, {
			anchorDirLabel: 'Documents',
			folders,
			directoriesOf,
			onconfirm: () => {},
			oncancel: () => {}
		});
		const options = [...(screen.getAllByRole('combobox')[0] as HTMLSelectElement).options].map(
			(o) => o.text
		);
		expect(options).toEqual(['Standalone (outside any tracked folder)', 'notes', 'work']);
		expect(screen.getByText('Standalone file (not in a tracked folder) in Documents')).toBeTruthy();
	});
});

describe('NewFileDialog keys and messages', () => {
	const folders = [{ id: 'F', name: 'notes' }];
	function open(anchorFolder: { id: string; relativeDir: string } | null = null) {
		const onconfirm = vi.fn();
		const oncancel = vi.fn();
		const view = render(NewFileDialog, {
			anchorDirLabel: '/home/ann/notes',
			anchorFolder,
			folders,
			directoriesOf: () => ['a'],
			onconfirm,
			oncancel
		});
		return { onconfirm, oncancel, view, name: screen.getByPlaceholderText('my-notes') };
	}

	it('takes the focus into the file name; Escape and the backdrop cancel, a click inside does not', async () => {
		const { oncancel, view, name } = open();
		expect(document.activeElement).toBe(name);
		await fireEvent.mouseDown(screen.getByRole('dialog'));
		expect(oncancel).not.toHaveBeenCalled();
		await fireEvent.keyDown(name, { key: 'Escape' });
		expect(oncancel).toHaveBeenCalledTimes(1);
		await fireEvent.mouseDown(view.container.querySelector('.backdrop')!);
		expect(oncancel).toHaveBeenCalledTimes(2);
	});

	it.each([
		['../x', 'Path traversal is not allowed'],
		['/x', 'Absolute paths are not allowed'],
		['a:b', 'Invalid characters in "a:b"'],
		['con.txt', '"con.txt" is a reserved name'],
		['docs/ /x', 'Path contains empty segment']
	])('Enter on %j shows %j under the name and creates nothing', async (typed, message) => {
		const { onconfirm, name } = open();
		await fireEvent.input(name, { target: { value: typed } });
		await fireEvent.keyDown(name, { key: 'Enter' });
		expect(screen.getByRole('alert').textContent).toBe(message);
		expect(onconfirm).not.toHaveBeenCalled();
	});

	it('keeps Create disabled while the name is blank; Enter then does nothing', async () => {
		const { onconfirm, name } = open();
		expect(button('Create').disabled).toBe(true);
		await fireEvent.input(name, { target: { value: '   ' } });
		await fireEvent.keyDown(name, { key: 'Enter' });
		expect(button('Create').disabled).toBe(true);
		expect(onconfirm).not.toHaveBeenCalled();
		await fireEvent.input(name, { target: { value: 'Plan.MD' } });
		await fireEvent.keyDown(name, { key: 'Enter' });
		expect(onconfirm).toHaveBeenCalledWith({ folderId: null, relativePath: 'Plan.MD' });
	});

	it('checks a new folder by the folder-name rule and joins it below the chosen directory', async () => {
		const { onconfirm, name } = open({ id: 'F', relativeDir: 'a' });
		await fireEvent.click(button('Create new folder'));
		const folder = screen.getByPlaceholderText('New folder name…');
		await fireEvent.input(name, { target: { value: 'x' } });
		expect(button('Create').disabled).toBe(true);
		await fireEvent.input(folder, { target: { value: 'b/c' } });
		await fireEvent.click(button('Create'));
		expect(screen.getByRole('alert').textContent).toBe('File name cannot contain a path');
		await fireEvent.input(folder, { target: { value: ' drafts ' } });
		await fireEvent.click(button('Create'));
		expect(onconfirm).toHaveBeenCalledWith({ folderId: 'F', relativePath: 'a/drafts/x.md' });
	});
});

describe('ExcludeSettingsDialog', () => {
	it('refuses a wildcard-only rule inline, announces a blank one and adds a rule with a literal', async () => {
		const onadd = vi.fn(async () => true);
		const onblank = vi.fn();
		render(ExcludeSettingsDialog, {
			open: true,
			folderName: 'notes',
			rules: [],
			normalize: (r: string) => r.trim(),
			onadd,
			onremove: () => {},
			onblank
		});
		expect(screen.getByText('No excluded paths')).toBeTruthy();
		await fireEvent.input(field(), { target: { value: '*/**' } });
		await fireEvent.click(button('Add'));
		expect(screen.getByRole('alert').textContent).toBe(
			'Include a literal character in the rule; wildcard-only rules would exclude everything.'
		);
		await fireEvent.input(field(), { target: { value: ' **/*.json ' } });
		expect(screen.queryByRole('alert')).toBeNull();
		await fireEvent.keyDown(field(), { key: 'Enter' });
		await tick();
		expect(onadd).toHaveBeenCalledWith('**/*.json');
		expect(field().value).toBe('');
		expect(onblank).not.toHaveBeenCalled();
	});
});
