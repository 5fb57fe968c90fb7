import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Download, Plus } from 'lucide-react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './Button';

describe('Button', () => {
  it('passes native attributes through and answers Enter and Space', async () => {
    const onClick = vi.fn();
    render(
      <Button type="submit" title="Save it" onClick={onClick}>
        Save
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Save' });
    expect(button.getAttribute('type')).toBe('submit');
    expect(button.title).toBe('Save it');
    button.focus();
    await userEvent.keyboard('{Enter}');
    await userEvent.keyboard(' ');
    expect(onClick).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['disabled', { disabled: true }],
    ['loading', { loading: true }],
  ])('cannot be pressed while %s', async (_, props) => {
    const onClick = vi.fn();
    render(
      <Button onClick={onClick} {...props}>
        Install
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Install' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.className).toContain('cursor-not-allowed');
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it('while loading hides its label, shows the loader and keeps its icons and its name', () => {
    render(
      <Button loading leftIcon={Download} rightIcon={Plus}>
        Install
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Install' });
    expect(button.querySelector('.lucide-loader')).toBeTruthy();
    expect(button.querySelector('.lucide-download')).toBeTruthy();
    expect(button.querySelector('.lucide-plus')).toBeTruthy();
    expect(screen.getByText('Install').className).toBe('sr-only');
  });

  it.each([
    ['xs', 'size-3'],
    ['sm', 'size-3'],
    ['base', 'size-4'],
    ['xl', 'size-4'],
  ] as const)('at size %s draws its icons %s', (size, iconClass) => {
    render(
      <Button size={size} leftIcon={Download}>
        Get
      </Button>,
    );
    expect(screen.getByRole('button').querySelector('.lucide-download')?.classList).toContain(iconClass);
  });

  it('applies the caller’s classes last', () => {
    render(<Button className="w-full">Go</Button>);
    expect(screen.getByRole('button').className.endsWith('w-full')).toBe(true);
  });
});
